#pragma once

#include "BroadcastInfoEvent.h"
#include "orbelApiWrappers/OrbelBroadcastLight.h"
#include "orbelApiWrappers/OrbelBroadcastState.h"

#include "platform/EventDispatcher.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace app {

// The logged-in user's broadcast on the site. update() finds it or creates
// it; save() sends the edited details; every change is announced with UPDATE,
// the site's deletion with DELETE. The fields are read and written directly.
class BroadcastInfo : public QObject, public platform::EventDispatcher {
    Q_OBJECT
public:
    using Rubric = OrbelBroadcastLight::Rubric;

    static inline const QString& UPDATE = BroadcastInfoEvent::UPDATE;
    static inline const QString& DELETE = BroadcastInfoEvent::DELETE;
    static inline const QString default_title = QStringLiteral("Трансляция с телефона");
    static inline const QString default_description = QString();
    // Loads of the catalogue a create waits for before it gives up.
    static constexpr int CATALOGUE_ATTEMPTS = 2;

    static inline std::optional<QString> link;
    static inline std::shared_ptr<const OrbelBroadcastLight> curr_broadcast;
    static inline std::optional<QString> title = QString();
    static inline std::optional<QString> description = QString();
    static inline Rubric rubric;
    static inline int id = -1;
    static inline int visible = 0;  // 0: shown to everyone, 1: hidden
    static inline int onliners = 0;
    static inline std::optional<QString> frame;
    static inline int status = OrbelBroadcastState::MODERATED_GOOD;

    // The rubric catalogue's first rubric, none while it has none.
    static Rubric default_rubric();

    static void update();
    static void save();
    static void notify_update();
    static void handle_delete();

    template <class R, class M> static void add_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::add_event_listener(type, receiver, method);
    }
    template <class R, class M> static void remove_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::remove_event_listener(type, receiver, method);
    }

    static void reset_for_tests();

private:
    static BroadcastInfo* inst();

    void request_lookup();
    void request_create();
    void wait_for_rubrics(int attempts);
    void create_when_rubrics_known();
    void on_find_success(platform::Event& event);
    void on_find_fail(platform::Event& event);
    void on_find_timeout(platform::Event& event);
    void on_save_success(platform::Event& event);
    void on_save_fail(platform::Event& event);
    void on_save_timeout(platform::Event& event);
    void copy_found(const OrbelBroadcastLight& record);
    void copy_saved();
    void send(const QString& type);

    int _request_count = 0;
};

} // namespace app
