#include "fakes/fake_services.hpp"

namespace zorv::fakes {

ServiceModule basic_module();
ServiceModule game_mirror_module();
ServiceModule session_module();
ServiceModule beta_module();
ServiceModule signin_module();
ServiceModule community_module();
ServiceModule online_http_module();
ServiceModule scene_module();
ServiceModule online_module();
ServiceModule changelog_module();
ServiceModule update_module();
ServiceModule site_module();

// Every fake service, in the order their routes are matched. A new service adds one line here.
const std::vector<ServiceModule>& service_modules() {
    static const std::vector<ServiceModule> modules = {
        basic_module(),
        game_mirror_module(),
        session_module(),
        beta_module(),
        signin_module(),
        community_module(),
        online_http_module(),
        scene_module(),
        online_module(),
        changelog_module(),
        update_module(),
        site_module(),
    };
    return modules;
}

}  // namespace zorv::fakes
