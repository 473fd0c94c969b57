/*
 * Creates the providers together on the first call of any accessor and hands out references into
 * that one shared set.
 */
#include "AppDataProvider.h"

#include <memory>

namespace app {

namespace {
struct Providers {
    LoginDataProvider login;
    VideoDataProvider video;
    SharingDataProvider sharing;
    SettingsDataProvider settings;
    RubricsDataProvider rubrics;
    DescriptionDataProvider description;
};

// Holds the pointer in a function-local static, so it exists before its first use, even from
// another file's static initialiser.
std::unique_ptr<Providers>& registry() {
    static std::unique_ptr<Providers> providers;
    return providers;
}

Providers& providers() {
    if (!registry())
        registry() = std::make_unique<Providers>();
    return *registry();
}
} // namespace

LoginDataProvider& AppDataProvider::login() {
    return providers().login;
}
VideoDataProvider& AppDataProvider::video() {
    return providers().video;
}
SharingDataProvider& AppDataProvider::sharing() {
    return providers().sharing;
}
SettingsDataProvider& AppDataProvider::settings() {
    return providers().settings;
}
RubricsDataProvider& AppDataProvider::rubrics() {
    return providers().rubrics;
}
DescriptionDataProvider& AppDataProvider::description() {
    return providers().description;
}

// References taken earlier dangle after this, and observers are forgotten; the next accessor
// builds a fresh set.
void AppDataProvider::reset_for_tests() {
    registry().reset();
}

} // namespace app
