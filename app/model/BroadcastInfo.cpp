/*
 * Keeps the user's broadcast record in step with the site: finds it, creates it when there is
 * none, and saves edits. A successful answer becomes an OrbelBroadcastLight in curr_broadcast, is
 * copied into the separate fields, and is announced with UPDATE. Lookup and creation share their
 * handlers, and _request_count tells the first answer from the second. Creation waits for the
 * rubric catalogue. The user must be set in the user model before update(), as the lookup goes by
 * that login.
 */
#include "BroadcastInfo.h"

#include "ApiModel.h"
#include "BroadcastModel.h"
#include "Main.h"
#include "UserModel.h"
#include "orbelApiWrappers/OrbelApi.h"
#include "orbelApiWrappers/OrbelError.h"
#include "orbelApiWrappers/OrbelEvent.h"
#include "orbelApiWrappers/OrbelRequest.h"
#include "orbelApiWrappers/OrbelRubrics.h"

#include "kit/defer/DeferredObject.h"

namespace app {

namespace {
std::unique_ptr<BroadcastInfo>& instance() {
    static std::unique_ptr<BroadcastInfo> ptr;
    return ptr;
}

// Gives nothing when there is no request, no result, or a result that is not an object; the record
// is then built from that nothing.
std::optional<QJsonObject> result_object(platform::Event& event) {
    const OrbelRequest* request = OrbelRequest::of(event);
    if (!request || !request->result() || !request->result()->isObject())
        return std::nullopt;
    return request->result()->toObject();
}

// The site's validation texts of a refused save, and what the user is shown for each.
struct Refusal {
    // Looked for anywhere inside the site's message, with case mattering, so it has to match the
    // site's wording.
    QString fragment;
    int code;
};
// The first match wins, so a more specific fragment would have to stand before a more general one.
const QList<Refusal>& refusals() {
    static const QList<Refusal> list{
        {QStringLiteral("Поле 'title' меньше 2 символов"), OrbelError::SHORT_TITLE},
        {QStringLiteral("Поле 'title' не соответствует регулярному выражению"), OrbelError::WRONG_TITLE},
        {QStringLiteral("Поле 'description' больше 300 символов"), OrbelError::LONG_DESCR},
    };
    return list;
}
} // namespace

BroadcastInfo* BroadcastInfo::inst() {
    if (!instance())
        instance() = std::make_unique<BroadcastInfo>();
    return instance().get();
}

BroadcastInfo::Rubric BroadcastInfo::default_rubric() {
    // An empty catalogue gives a default-constructed rubric instead of reading past its end.
    return OrbelRubrics::rubric_count() > 0 ? OrbelRubrics::rubric(0) : Rubric();
}

void BroadcastInfo::update() {
    BroadcastInfo* self = inst();
    // Counts the answers within one update, so each update may try one creation.
    self->_request_count = 0;
    self->request_lookup();
}

void BroadcastInfo::request_lookup() {
    const QString login = ApiModel::user_model()->current_user.value_or(QString());
    // With false the request only looks; create_when_rubrics_known() passes true to create.
    const auto request = OrbelApi::create_broadcast_request(login, false);
    request->add_event_listener(OrbelEvent::SUCCESS, this, &BroadcastInfo::on_find_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &BroadcastInfo::on_find_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &BroadcastInfo::on_find_timeout);
    request->run();
}

void BroadcastInfo::request_create() {
    // The new broadcast takes the catalogue's first rubric: wait for the
    // catalogue when it has not come yet. Its own request time-out bounds the wait.
    if (OrbelRubrics::rubric_count() > 0) {
        create_when_rubrics_known();
        return;
    }
    if (Main* main = Main::inst())
        main->set_ui_enabled(false);
    wait_for_rubrics(CATALOGUE_ATTEMPTS);
}

// The number includes the load being waited for: with 2, the first failure asks again with 1, and
// the second shows the message.
void BroadcastInfo::wait_for_rubrics(int attempts) {
    // The catalogue may answer after this object has been deleted, so the callbacks hold a guarded
    // pointer instead of a bare this.
    QPointer<BroadcastInfo> self(this);
    OrbelRubrics::init()->when(
        [self](const QVariant& rubrics) {
            if (self)
                self->create_when_rubrics_known();
            // Later callers of the catalogue get it behind us.
            return rubrics;
        },
        [self, attempts](const QVariant& error) {
            // A failed load is forgotten by the catalogue: one bad answer is
            // asked again rather than failing a new user's first login.
            if (self && attempts > 1) {
                self->wait_for_rubrics(attempts - 1);
                return error;
            }
            // Also reached when the object has gone: request_create() disabled the interface, and
            // it has to be usable again either way.
            if (Main* main = Main::inst())
                main->set_ui_enabled(true);
            Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
            return QVariant();
        });
}

void BroadcastInfo::create_when_rubrics_known() {
    const QString login = ApiModel::user_model()->current_user.value_or(QString());
    const auto request = OrbelApi::create_broadcast_request(login, true);
    request->add_event_listener(OrbelEvent::SUCCESS, this, &BroadcastInfo::on_find_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &BroadcastInfo::on_find_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &BroadcastInfo::on_find_timeout);
    request->run();
}

void BroadcastInfo::on_find_success(platform::Event& event) {
    OrbelRequest::detach(event);
    ++_request_count;
    auto record = std::make_shared<const OrbelBroadcastLight>(result_object(event));
    curr_broadcast = record;
    // An id of -1 stands for no broadcast; reset_for_tests() puts the same value into the id
    // field.
    if (record->id() != -1) {
        copy_found(*record);
        // Set before UPDATE goes out, because BroadcastApi::update() fails without a ticket and a
        // listener may start it at once.
        ApiModel::user_model()->current_ticket = record->ticket();
        notify_update();
        return;
    }
    // The lookup's answer makes the count 1, so a creation follows; the creation's answer makes it
    // 2, which prevents an endless round of creations.
    if (_request_count < 2)
        request_create();
}

void BroadcastInfo::on_find_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    ++_request_count;
    const OrbelError error(OrbelRequest::of(event)->error());
    // NO_USER in answer to the lookup leads to a creation; in answer to the creation itself it is
    // reported like other errors.
    if (error.code() == OrbelError::NO_USER && _request_count < 2) {
        request_create();
        return;
    }
    Main::report(OrbelError::get_error_message(error.code()));
}

void BroadcastInfo::on_find_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    ++_request_count;
    Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
}

void BroadcastInfo::copy_found(const OrbelBroadcastLight& record) {
    title = record.title();
    description = record.description();
    rubric = record.rubric();
    link = record.url();
    id = record.id();
    onliners = record.view_count();
    frame = record.frame();
    // The flag is stored inverted: 0 for a visible broadcast, 1 for a hidden one.
    visible = record.visible() ? 0 : 1;
    status = record.state();
}

void BroadcastInfo::save() {
    BroadcastInfo* self = inst();
    const auto request = OrbelApi::create_broadcast_edit_request();
    request->add_event_listener(OrbelEvent::SUCCESS, self, &BroadcastInfo::on_save_success);
    request->add_event_listener(OrbelEvent::FAIL, self, &BroadcastInfo::on_save_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, self, &BroadcastInfo::on_save_timeout);
    request->run();
}

void BroadcastInfo::on_save_success(platform::Event& event) {
    OrbelRequest::detach(event);
    // Replaced before copy_saved(), so the fields take what the site returned rather than what was
    // typed.
    curr_broadcast = std::make_shared<const OrbelBroadcastLight>(result_object(event));
    copy_saved();
}

void BroadcastInfo::on_save_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelError error(OrbelRequest::of(event)->error());
    QString shown;
    // The site's own message comes first. One holding a known fragment, such as the one for a
    // title under 2 characters, is replaced by the text for its code; an unknown one is shown as
    // it came. Without a message, the error code picks the text.
    if (error.message() && !error.message()->isEmpty()) {
        shown = *error.message();
        for (const Refusal& r : refusals()) {
            if (error.message()->contains(r.fragment)) {
                shown = OrbelError::get_error_message(r.code);
                break;
            }
        }
    } else {
        shown = OrbelError::get_error_message(error.code());
    }
    Main::report(shown);
    copy_saved();
}

void BroadcastInfo::on_save_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
    copy_saved();
}

// Unlike copy_found(), leaves frame and status as they were.
void BroadcastInfo::copy_saved() {
    // Back to the last record the site returned, whatever became of the save.
    if (curr_broadcast) {
        const OrbelBroadcastLight& r = *curr_broadcast;
        title = r.title();
        description = r.description();
        rubric = r.rubric();
        link = r.url();
        id = r.id();
        onliners = r.view_count();
        visible = r.visible() ? 0 : 1;
    }
    // Sent even when no record has come yet and the fields were left alone, so listeners hear of
    // the end of each save.
    notify_update();
}

void BroadcastInfo::notify_update() {
    // Runs ahead of the event on every update, those after a save included, and not only on the
    // first.
    BroadcastModel::init();
    inst()->send(UPDATE);
}

// Only tells the listeners; the fields and curr_broadcast keep their values.
void BroadcastInfo::handle_delete() {
    inst()->send(DELETE);
}

void BroadcastInfo::send(const QString& type) {
    BroadcastInfoEvent event(type);
    dispatch_event_safely(event);
}

void BroadcastInfo::reset_for_tests() {
    // The fields do not go with the instance, so they are put back one by one below.
    instance().reset();
    link.reset();
    curr_broadcast.reset();
    title = QString();
    description = QString();
    rubric.reset();
    id = -1;
    visible = 0;
    onliners = 0;
    frame.reset();
    status = OrbelBroadcastState::MODERATED_GOOD;
}

} // namespace app
