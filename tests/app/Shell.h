#pragma once

#include "Main.h"
#include "controller/ErrorCtrl.h"
#include "Settings.h"
#include "model/BroadcastModel.h"
#include "utils/Hardware.h"

#include "kit/layout/LayoutManager.h"
#include "kit/utils/ResReader.h"
#include "platform/Stage.h"
#include "platform/VirtualClock.h"
#include "support/MediaPacing.h"

#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace {

platform::DeviceFacts facts(const QString& manufacturer, int screen_w, int screen_h) {
    platform::DeviceFacts f;
    f.manufacturer = manufacturer;
    f.full_screen_width = screen_w;
    f.full_screen_height = screen_h;
    return f;
}

// The shell on a stage of its own, with the clock standing still.
struct Shell {
    explicit Shell(QSize size, const platform::DeviceFacts& device = facts(QStringLiteral("Linux debian"), 1920, 1080))
        : stage(&window, device) {
        stage.set_size(size.width(), size.height());
        stage.set_exit_handler([this] { ++exits; });
        root = std::make_unique<app::Main>(window.contentItem());
    }
    ~Shell() {
        root.reset();
        kit::LayoutManager::reset_for_tests();
        app::Settings::reset_for_tests();
        app::BroadcastModel::reset_for_tests();
        app::Hardware::reset_for_tests();
    }
    // The message of the error overlay while it shows, else "".
    QString shown_error() const {
        QQuickItem* view = root->error_ctrl()->view();
        if (!view || !view->isVisible())
            return {};
        return kit::ResReader::read(view, QStringLiteral("message_txt_res"), "QQuickText")->property("text").toString();
    }

    // Media on virtual time, paced by the encoder (testsupport::run_media).
    void run_media(int ms) {
        testsupport::run_media(clock, ms);
        (void)QTest::qWaitFor([] { return false; }, 300);  // the last tags reach the server
    }

    platform::VirtualClock clock;
    QQuickWindow window;
    platform::Stage stage;
    std::unique_ptr<app::Main> root;
    int exits = 0;
};

} // namespace
