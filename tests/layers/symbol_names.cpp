#include "layers/symbol_names.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorv::layers {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    std::string_view rest() const { return text_.substr(at_); }

    bool take(std::string_view prefix) {
        if (!rest().starts_with(prefix)) return false;
        at_ += prefix.size();
        return true;
    }

    // <number> ::= [n] <digits>
    bool number() {
        take("n");
        std::size_t start = at_;
        while (is_digit(peek())) ++at_;
        return at_ > start;
    }

    // <source-name> ::= <length> <identifier>
    bool source_name(std::string& name) {
        std::size_t length = 0;
        std::size_t start = at_;
        while (is_digit(peek())) {
            length = length * 10 + static_cast<std::size_t>(peek() - '0');
            ++at_;
        }
        if (at_ == start || length > text_.size() - at_) return false;
        name = text_.substr(at_, length);
        at_ += length;
        return true;
    }

    // <call-offset> ::= h <number> _ | v <number> _ <number> _
    bool call_offset() {
        if (take("h")) return number() && take("_");
        if (take("v")) return number() && take("_") && number() && take("_");
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The leading source names of a prefix, up to what is no scope's plain name: a constructor, an
// operator, a lambda's unnamed type, template arguments (noted) or the nested name's end.
void read_prefix(Reader& in, SymbolScope& scope, bool nested) {
    if (in.take("St")) {
        scope.names.emplace_back("std");
    } else if (in.peek() == 'S' && in.peek(1) != '\0' && std::strchr("abiosd", in.peek(1)) != nullptr) {
        // std::allocator, std::basic_string, std::string and the streams.
        scope.names.emplace_back("std");
        return;
    }
    for (;;) {
        in.take("L");  // internal linkage
        std::string name;
        if (!is_digit(in.peek()) || !in.source_name(name)) return;
        if (name.starts_with("_GLOBAL__N")) name = "(anonymous namespace)";
        scope.names.push_back(std::move(name));
        while (in.take("B")) {  // an ABI tag, as [abi:cxx11]
            std::string tag;
            if (!in.source_name(tag)) return;
        }
        if (in.peek() == 'I') {
            scope.templated = true;
            return;
        }
        if (!nested) return;
    }
}

void read_name(Reader& in, SymbolScope& scope) {
    in.take("L");
    // <local-name> ::= Z <function encoding> E <entity>: a static, a lambda or a class inside a
    // function lives where the function does.
    if (in.take("Z")) {
        read_name(in, scope);
        return;
    }
    if (in.take("N")) {
        while (in.take("r") || in.take("V") || in.take("K")) {
        }
        if (!in.take("R")) in.take("O");
        read_prefix(in, scope, true);
        return;
    }
    read_prefix(in, scope, false);
}

}  // namespace

SymbolScope read_symbol_scope(std::string_view symbol) {
    SymbolScope scope;
    if (!symbol.starts_with("_Z")) return scope;
    scope.mangled = true;
    // GCC's clones (.cold, .isra.0, .constprop.0) are the function they were cut from.
    symbol = symbol.substr(0, symbol.find('.'));
    Reader in(symbol.substr(2));
    if (in.take("TV") || in.take("TI") || in.take("TS") || in.take("TT") || in.take("TC")) {
        // A vtable, typeinfo, its name, a VTT: its class's, which declares nothing of its own.
        read_name(in, scope);
        return scope;
    }
    if (in.peek() == 'T' && (in.peek(1) == 'h' || in.peek(1) == 'v')) {
        in.take("T");
        in.call_offset();  // a thunk to the function that follows
    } else if (in.take("Tc")) {
        in.call_offset();
        in.call_offset();
    } else if (in.take("TH") || in.take("TW") || in.take("GV") || in.take("GR") || in.take("GTt") ||
               in.take("GTn")) {
        // The TLS init and wrapper functions, guard variable, reference temporary or transaction
        // clone of the entity that follows.
    }
    scope.declared = "_Z" + std::string(in.rest());
    read_name(in, scope);
    return scope;
}

std::string demangle(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    if (status != 0 || !plain) return symbol;
    return plain.get();
}

}  // namespace zorv::layers
