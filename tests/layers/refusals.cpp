/*
 * Collects refusals as causes and consequences, drops repeats, and prints the causes in order with
 * a closing count.
 */
#include "layers/refusals.hpp"

namespace zorv::layers {

namespace {

std::string line_of(const Refusal& refusal) {
    return refusal.where.empty() ? refusal.text : refusal.where + ": " + refusal.text;
}

}  // namespace

void Refusals::cause(Refusal refusal) {
    // The key is built before the refusal is moved from, and equals the printed line.
    if (given_.insert(line_of(refusal)).second) causes_.push_back(std::move(refusal));
}

void Refusals::cause_first(Refusal refusal) {
    // A cause already given keeps its place; it is not brought forward.
    if (given_.insert(line_of(refusal)).second) causes_.insert(causes_.begin(), std::move(refusal));
}

void Refusals::follows(const std::string& text) {
    if (followed_.insert(text).second) following_.push_back(text);
}

void Refusals::print(std::ostream& out, std::string_view rule) const {
    if (causes_.empty()) {
        // A consequence of nothing given would be a cause unsaid: say them all.
        Refusals all;
        for (const auto& text : following_) all.cause(text);
        // `all` holds causes only, so this goes one level deep. Without the test, an empty
        // collection would call itself without end.
        if (!all.empty()) all.print(out, rule);
        return;
    }
    for (const auto& refusal : causes_) out << line_of(refusal) << "\n";
    std::size_t count = causes_.size();
    out << "The build breaks " << rule << ": " << count
        << (count == 1 ? " cause" : " causes") << " above";
    if (!following_.empty())
        out << "; " << following_.size() << " more "
            << (following_.size() == 1 ? "refusal follows from " : "refusals follow from ")
            << (count == 1 ? "it" : "them") << " alone (what reaches a refused link through other links, a cycle it "
            << "closes) and " << (following_.size() == 1 ? "is" : "are") << " left out";
    out << "\n";
}

}  // namespace zorv::layers
