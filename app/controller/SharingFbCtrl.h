#pragma once

#include "IController.h"

#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>

namespace app {

class BrowserView;

// Posting the broadcast's link to the Facebook feed through the Facebook
// client; without a token of this run its mobile login runs first in this
// browser screen.
class SharingFbCtrl : public QObject, public IController {
    Q_OBJECT
public:
    static inline const QString MESSAGE_PREFIX = QStringLiteral("Онлайн-трансляция: ");

    SharingFbCtrl();
    ~SharingFbCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    void init_share();

    BrowserView* browser() const { return _view.get(); }

private:
    void on_posted(const std::optional<QJsonObject>& result);
    void on_mobile_login(const std::optional<QJsonObject>& result);
    void back_with(const QString& message);
    void on_back();

    std::unique_ptr<BrowserView> _view;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace app
