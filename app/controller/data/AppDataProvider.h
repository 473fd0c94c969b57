#pragma once

#include "DescriptionDataProvider.h"
#include "LoginDataProvider.h"
#include "RubricsDataProvider.h"
#include "SettingsDataProvider.h"
#include "SharingDataProvider.h"
#include "VideoDataProvider.h"

namespace app {

// The screens' data providers, made once on first use and never replaced.
class AppDataProvider {
public:
    static LoginDataProvider& login();
    static VideoDataProvider& video();
    static SharingDataProvider& sharing();
    static SettingsDataProvider& settings();
    static RubricsDataProvider& rubrics();
    static DescriptionDataProvider& description();

    static void reset_for_tests();
};

} // namespace app
