#pragma once

#include "ConfirmDlgOptions.h"

#include <QPointer>
#include <QQuickItem>
#include <functional>

namespace platform {
class MouseEvent;
class Stage;
} // namespace platform

namespace app {

class LabledBtn;

// A question with two labelled buttons, shown on top of the stage. At most one
// exists; the next click anywhere closes it and calls back the code that asked.
class ConfirmDlg : public QQuickItem {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    static void run(platform::Stage* stage, const ConfirmDlgOptions& options, Callback yes, Callback no);
    // Lays the shown dialog out for a stage of this size; nothing without one.
    static void resize(double width, double height);
    // The dialog that shows, none when closed.
    static ConfirmDlg* instance();

    QQuickItem* bg() const { return _bg; }
    QQuickItem* message_txt() const { return _message_txt; }
    LabledBtn* yes_btn() const { return _yes_btn; }
    LabledBtn* no_btn() const { return _no_btn; }

private:
    explicit ConfirmDlg(platform::Stage* stage);
    void fill(const ConfirmDlgOptions& options, Callback yes, Callback no);
    void arrange();
    void lay_out(double width, double height);
    void on_click(platform::MouseEvent& event);
    void close();
    void mousePressEvent(QMouseEvent* event) override;

    static inline QPointer<ConfirmDlg> _inst;

    // The stage is the dialog's QObject parent, so it outlives the dialog.
    platform::Stage* _stage = nullptr;
    QQuickItem* _bg = nullptr;
    QQuickItem* _message_txt = nullptr;
    LabledBtn* _yes_btn = nullptr;
    LabledBtn* _no_btn = nullptr;
    ConfirmDlgOptions _options;
    Callback _yes;
    Callback _no;
};

} // namespace app
