#pragma once

#include "platform/Event.h"

#include <QUrl>

namespace platform {

// What the embedded web view reports: a navigation about to start or just
// committed, a page complete, a page that failed.
class WebViewEvent : public Event {
public:
    static inline const QString LOCATION_CHANGING = QStringLiteral("locationChanging");
    static inline const QString LOCATION_CHANGE = QStringLiteral("locationChange");
    static inline const QString COMPLETE = QStringLiteral("complete");
    static inline const QString ERROR = QStringLiteral("error");

    WebViewEvent(const QString& type, QUrl location, QString error_text = {})
        : Event(type), _location(std::move(location)), _error_text(std::move(error_text)) {}

    const QUrl& location() const { return _location; }
    // The engine's reason, for an error only.
    const QString& error_text() const { return _error_text; }

    std::unique_ptr<Event> clone() const override {
        return std::make_unique<WebViewEvent>(type(), _location, _error_text);
    }

protected:
    QString class_name() const override { return QStringLiteral("WebViewEvent"); }
    // Addresses of the social pages carry codes and tokens in the query and
    // the fragment: what is printed stops before them.
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("location"),
                 _location.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)}};
    }

private:
    QUrl _location;
    QString _error_text;
};

} // namespace platform
