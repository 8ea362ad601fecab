#include "host/run.hpp"

#include <cstdio>
#include <string_view>

#include "app/core.hpp"
#include "app/dispatcher.hpp"
#include "app/protocol.hpp"
#include "app/roots.hpp"
#include "app/system_commands.hpp"
#include "commands/commands.hpp"
#include "host/app_context.hpp"
#include "host/shell_host.hpp"

namespace zorv::host {
namespace {

// The exit status of a launcher that cannot start.
constexpr int start_failed = 101;

struct Options {
    bool automation = false;  // test builds: WebKit's WebDriver may drive the page
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
#ifdef ZORV_TEST_BUILD
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
#else
        (void)argv;
#endif
    }
    return options;
}

}  // namespace

int run(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    const std::shared_ptr<Core> core = Core::load();
    const auto host = std::make_shared<ShellHost>();
    const app::Dispatcher dispatcher(commands::command_table(), {core, host});
    const auto producers = std::make_shared<const app::PictureProducers>(app::media_producers());

    shell::Builder builder;
    // A launcher on a data root of its own (tests, a second profile) never meets another instance.
    builder.unique(!app::env_string("ZORV_DATA_ROOT").has_value())
        .invoke_handler([&dispatcher](std::shared_ptr<shell::Call> call) { return dispatcher.invoke_handler(call); })
        .register_scheme("zorv",
                         [host, core, producers](std::shared_ptr<shell::SchemeRequest> request) {
                             app::handle_protocol(*host, core, producers, request);
                         })
        // A web address the page tried to open in its own window goes to the browser, under the
        // same rule as the page's own requests.
        .on_external_navigation([host](const std::string& url) { (void)app::open_url(*host, url); })
        .allow_automation(options.automation)
        .setup([host](shell::Application& application) -> shell::Status {
            host->attach(application);
            return {};
        });
    for (const auto& [command, limit] : dispatcher.raw_body_limits()) builder.raw_body_limit(command, limit);

    auto context = build_app_context();
    if (!context) {
        std::fprintf(stderr, "the launcher's application context failed during creation: %s\n", context.error().c_str());
        return start_failed;
    }
    auto application = builder.build(std::move(*context));
    if (!application) {
        std::fprintf(stderr, "failed to build the launcher: %s\n", application.error().c_str());
        return start_failed;
    }
    return (*application)->run([](shell::RunEvent&) {});
}

}  // namespace zorv::host
