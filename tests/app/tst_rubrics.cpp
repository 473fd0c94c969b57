// The rubric chooser: the catalogue's rubrics in order with the mark at the
// broadcast's, one save per tap on another row, a refusal that puts the mark
// back, and the list's drag at every scale, against the stand-in site.
#include "controller/RubricsCtrl.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/CheckList.h"
#include "utils/uis/CheckListItem.h"
#include "utils/uis/CheckListLine.h"
#include "utils/uis/ListEvent.h"
#include "view/RubricsView.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"
#include "kit/uis/Button.h"

#include "tst_settings_fixture.h"

#include <QPointer>

using app::BroadcastInfo;
using app::CheckList;
using app::CheckListItem;
using app::RubricsView;

namespace {

app::RubricsCtrl* chooser(const Shell& shell) {
    return dynamic_cast<app::RubricsCtrl*>(shell.root->rubrics_ctrl());
}

QStringList captions(const CheckList* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->caption());
    return out;
}

QList<int> checked_rows(const CheckList* list) {
    QList<int> out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checked())
            out.append(i);
    return out;
}

QStringList catalogue_names() {
    QStringList out;
    for (int i = 0; i < app::OrbelRubrics::rubric_count(); ++i)
        out.append(app::OrbelRubrics::rubric(i)->rubric_name());
    return out;
}

class Selections : public QObject {
public:
    void on_select(app::ListEvent& e) { indices.append(e.index()); }
    QList<int> indices;
};

// A list of its own in a window: n rows at the given scale over a visible area.
struct ListFixture {
    ListFixture(int rows, QSizeF area, double scale) : list(new CheckList(window.contentItem())) {
        window.resize(1200, 1200);
        list->setPosition(QPointF(0, 100));
        for (int i = 0; i < rows; ++i) {
            if (i > 0)
                list->add_delimiter();
            list->add_item(QStringLiteral("Рубрика %1").arg(i), i == 0);
        }
        list->set_visible_area(area.width(), area.height(), scale);
        list->add_event_listener(app::ListEvent::SELECT_CHANGED, &selections, &Selections::on_select);
    }
    QRectF row_rect(int i) const { return scene_rect(list->item(i)); }
    void drag(QPoint from, const QList<int>& moves) {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        for (int step : moves) {
            from.ry() += step;
            QTest::mouseMove(&window, from);
        }
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from);
    }

    QQuickWindow window;
    CheckList* list;
    Selections selections;
};

} // namespace

class TestRubrics : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        SiteFixture::forget_session();
        _site.site->clear_requests();
    }

    void test_list_event() {
        const app::ListEvent event(app::ListEvent::SELECT_CHANGED, 3);
        QCOMPARE(event.toString(), QStringLiteral("[ListEvent type=\"SelectChangedListEvent\" bubbles=false "
                                                  "cancelable=false eventPhase=2 index=3]"));
        QCOMPARE(event.clone()->toString(), event.toString());
        QCOMPARE(app::ListEvent(app::ListEvent::SELECT_CHANGED).index(), -1);
    }

    // Every rubric in the catalogue's order, a delimiter between neighbours,
    // the mark at the broadcast's rubric, and no save.
    void test_filled_from_the_loaded_catalogue() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        QCOMPARE(captions(list), catalogue_names());
        QCOMPARE(captions(list), (QStringList{QStringLiteral("Общение"), QStringLiteral("Музыка"),
                                              QStringLiteral("Путешествия"), QStringLiteral("Спорт"),
                                              QStringLiteral("Игры")}));
        QCOMPARE(checked_rows(list), QList<int>{2});
        QCOMPARE(list->checked_index(), 2);
        QCOMPARE(list->item(2)->caption_txt()->property("color").value<QColor>(), QColor(0x32, 0x4F, 0x85));
        QCOMPARE(list->item(1)->caption_txt()->property("color").value<QColor>(), QColor(0, 0, 0));
        // Rows and 2-unit delimiters stacked from 0.
        const QList<app::CheckListLine*> lines = list->output()->findChildren<app::CheckListLine*>();
        QCOMPARE(lines.size(), 4);
        double y = 0;
        for (int i = 0; i < list->count(); ++i) {
            QCOMPARE(list->item(i)->y(), y);
            y += list->item(i)->height();
            if (i + 1 < list->count()) {
                QCOMPARE(lines[i]->y(), y);
                QCOMPARE(lines[i]->width(), 958.0);
                QCOMPARE(lines[i]->height(), 2.0);
                y += 2;
            }
        }
        QCOMPARE(list->item_h(), y);
        // Shown again: filled once.
        s.shell.root->activate_sett_view();
        s.shell.root->activate_rubrics_view();
        QCOMPARE(list->count(), 5);
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
    }

    // Before the catalogue has come: the list fills, marked, as soon as it arrives.
    void test_filled_when_the_catalogue_arrives() {
        Screens s(_site);
        QVERIFY(s.start());
        app::OrbelRubrics::reset_for_tests();
        QCOMPARE(app::OrbelRubrics::rubric_count(), 0);
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        QTRY_COMPARE(list->count(), 5);
        QCOMPARE(checked_rows(list), QList<int>{2});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
    }

    // The checked row does nothing; another one saves once, with its rubric.
    void test_one_save_per_tap_on_another_row() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        s.click(list->item(2));
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
        s.click(list->item(4));
        QCOMPARE(checked_rows(list), QList<int>{4});
        QVERIFY(s.wait_saves(1));
        QCOMPARE(
            s.site_record().value(QStringLiteral("rubric")).toObject().value(QStringLiteral("id")).toInt(),
            23);
        QCOMPARE(BroadcastInfo::rubric->id(), 23);
        QCOMPARE(checked_rows(list), QList<int>{4});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 1);
    }

    void test_refused_save_puts_the_mark_back_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "fail" << QStringLiteral("Рубрика закрыта");
        QTest::newRow("garbage") << "raw" << app::OrbelError::get_error_message(app::OrbelError::TIMEOUT);
    }
    void test_refused_save_puts_the_mark_back() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        if (fault == QLatin1String("fail"))
            _site.site->fail_next(SAVE, 3001, message);
        else
            _site.site->answer_next_raw(SAVE, "<html>");
        s.click(list->item(0));
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.shell.shown_error(), message);
        QCOMPARE(checked_rows(list), QList<int>{2});
        QCOMPARE(BroadcastInfo::rubric->id(), 15);
        // Putting the mark back is no choice of the user's: nothing more is sent.
        QTest::qWait(200);
        QCOMPARE(s.saves(), 1);
    }

    // The shared object names another rubric: the mark follows without a save.
    void test_remote_rubric_moves_the_mark_without_a_save() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        QVERIFY(_site.site->set_sync_member(DEMO, QStringLiteral("rubric_name"), QStringLiteral("Музыка")));
        QTRY_COMPARE(checked_rows(list), QList<int>{1});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
    }

    // A rubric the site does not know: its refusal shows and the mark stays at the broadcast's.
    void test_unknown_rubric_is_refused() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        BroadcastInfo::rubric =
            std::make_shared<entitylib::broadcast::OrbelBroadcastRubric>(999, QStringLiteral("Нет"));
        BroadcastInfo::save();
        QVERIFY(s.wait_saves(1));
        // The site's own words.
        QCOMPARE(s.shell.shown_error(), QStringLiteral("Рубрика не существует"));
        QCOMPARE(BroadcastInfo::rubric->id(), 15);
        QCOMPARE(checked_rows(list), QList<int>{2});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 1);
    }

    // The shared object names a rubric the catalogue lacks: the default one stands for it,
    // marked, and nothing goes back to the site.
    void test_remote_unknown_rubric_name() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        QVERIFY(
            _site.site->set_sync_member(DEMO, QStringLiteral("rubric_name"), QStringLiteral("Кулинария")));
        QTRY_COMPARE(checked_rows(list), QList<int>{0});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
    }

    // A tap while a request runs moves the mark and saves nothing.
    void test_tap_while_a_request_runs() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        _site.site->stall_next(SAVE);
        BroadcastInfo::save(); // another screen's
        QTRY_COMPARE(s.saves(), 1);
        s.click(list->item(3));
        QCOMPARE(checked_rows(list), QList<int>{3});
        _site.site->release_stalled();
        QVERIFY(s.wait_saves(1));
        QCOMPARE(checked_rows(list), QList<int>{2});
        QTest::qWait(200);
        QCOMPARE(s.saves(), 1);
    }

    void test_back_leads_to_the_settings() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        s.click(chooser(s.shell)->rubrics_view()->back_btn());
        QCOMPARE(s.shell.root->current_controller(), s.shell.root->sett_ctrl());
    }

    // Dragged up as far as it goes, the last row's bottom meets the visible area's bottom edge.
    void test_drag_bounds_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("1") << 1.0;
        QTest::newRow("1.125") << 1.125;
        QTest::newRow("2") << 2.0;
    }
    void test_drag_bounds() {
        QFETCH(double, scale);
        ListFixture f(20, QSizeF(640, 400), scale);
        const double bottom = 100 + 400;
        for (int i = 0; i < 12; ++i)
            f.drag(QPoint(300, 450), {-300});
        QVERIFY2(std::abs(f.row_rect(19).bottom() - bottom) < 0.01,
                 qPrintable(QString::number(f.row_rect(19).bottom())));
        QCOMPARE(f.list->offset(), 400 / scale - f.list->item_h());
        // And back down to the top, no further.
        for (int i = 0; i < 20; ++i)
            f.drag(QPoint(300, 150), {300});
        QCOMPARE(f.list->offset(), 0.0);
        QCOMPARE(f.row_rect(0).top(), 100.0);
        QCOMPARE(f.selections.indices, QList<int>{});
    }

    // The rows follow the finger: a drag of 100 stage units moves them 100 on the stage.
    void test_rows_follow_the_finger() {
        ListFixture f(20, QSizeF(640, 400), 2);
        const double top = f.row_rect(3).top();
        f.drag(QPoint(300, 450), {-50, -50});
        QCOMPARE(f.row_rect(3).top(), top - 100);
        // Short moves of 3 units or less are held until the release.
        f.drag(QPoint(300, 450), {-3, -3});
        QCOMPARE(f.row_rect(3).top(), top - 106);
    }

    // A drag ends over some row: that checks nothing. A tap does.
    void test_drag_is_no_tap() {
        ListFixture f(20, QSizeF(640, 400), 1);
        f.drag(QPoint(300, 300), {-40, -40});
        QCOMPARE(f.list->checked_index(), 0);
        QCOMPARE(f.selections.indices, QList<int>{});
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, f.row_rect(3).center().toPoint());
        QCOMPARE(f.list->checked_index(), 3);
        QCOMPARE(f.selections.indices, QList<int>{3});
        QCOMPARE(checked_rows(f.list), QList<int>{3});
    }

    void test_press_outside_then_release_over_the_list() {
        ListFixture f(20, QSizeF(640, 400), 1);
        QTest::mousePress(&f.window, Qt::LeftButton, {}, QPoint(300, 50));
        QTest::mouseMove(&f.window, QPoint(300, 300));
        QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(f.list->offset(), 0.0);
        QCOMPARE(f.selections.indices, QList<int>{});
    }

    // A short list stays at the top; the checked index keeps within the rows.
    void test_short_list_and_index_bounds() {
        ListFixture f(3, QSizeF(640, 400), 1);
        f.drag(QPoint(300, 300), {-100});
        QCOMPARE(f.list->offset(), 0.0);
        f.list->set_checked_index(10);
        QCOMPARE(f.list->checked_index(), 2);
        f.list->set_checked_index(-4);
        QCOMPARE(f.list->checked_index(), 0);
        QCOMPARE(f.selections.indices, (QList<int>{2, 0}));
        f.list->add_item(QStringLiteral("ещё"), true); // takes the mark, raises nothing
        QCOMPARE(checked_rows(f.list), QList<int>{3});
        QCOMPARE(f.selections.indices, (QList<int>{2, 0}));
        f.list->cleanup();
        QCOMPARE(f.list->count(), 0);
        f.list->set_checked_index(1);
        QCOMPARE(f.list->checked_index(), -1);
    }

    // The rows are the list's: they go with it, as the catalogue's rows of
    // every opened chooser must.
    void test_rows_go_with_the_list() {
        ListFixture f(2, QSizeF(640, 400), 1);
        QPointer<CheckListItem> row = f.list->item(1);
        QVERIFY(row);
        QCOMPARE(row->parent(), row->parentItem());
        delete f.list;
        QVERIFY(row.isNull());
    }

    void test_row_width() {
        CheckListItem row(QStringLiteral("Игры"));
        row.set_width(600);
        QCOMPARE(row.bg()->width(), 600.0);
        QCOMPARE(row.galka()->x(), 600 - 21 - row.galka()->width());
        QCOMPARE(row.caption_txt()->width(), 600 - 30 - row.galka()->width());
        QVERIFY(!row.checked() && !row.galka()->isVisible());
    }

    void test_layout_data() { add_layout_rows(); }
    void test_layout() {
        const auto [size, w, h, s, album] = layout_case();
        Shell shell(size);
        RubricsView view;
        view.setParentItem(shell.window.contentItem());
        for (int i = 0; i < 12; ++i)
            view.list()->add_item(QStringLiteral("Рубрика %1").arg(i));
        view.resize(w, h, shape(album));
        const QRectF list = scene_rect(view.list());
        QVERIFY(near(list, QRectF(0, 86 * s, w, h - 86 * s)));
        QCOMPARE(view.list()->scale(), s);
        QVERIFY(view.list()->clip());
        QVERIFY(std::abs(scene_rect(view.list()->item(0)).width() - w) < 0.01);
        check_header(view.back_btn(), view.bg(), album, s, 150);
        QCOMPARE(view.back_btn()->mode(), app::BackMode::TO_SETT);
        QVERIFY(!view.ok_btn()->isVisible());
    }

    // Drawn on screen while live, in both shapes: the mark shows at one row.
    void test_look_data() { add_look_rows(); }
    void test_look() {
        QFETCH(QSize, size);
        Screens s(_site, size);
        QVERIFY(s.start());
        s.shell.root->activate_rubrics_view();
        CheckList* list = chooser(s.shell)->rubrics_view()->list();
        const QImage image = s.look(QStringLiteral("rubrics"));
        auto marked = [&](int i) {
            const QRectF mark = scene_rect(list->item(i)->galka());
            int dark = 0;
            for (int y = int(mark.top()); y < int(mark.bottom()); ++y)
                for (int x = int(mark.left()); x < int(mark.right()); ++x)
                    dark += image.pixelColor(x, y).lightness() < 160 ? 1 : 0;
            return dark > 20;
        };
        QVERIFY(marked(2));
        QVERIFY(!marked(1) && !marked(3));
    }

private:
    SiteFixture _site;
};

QTEST_MAIN(TestRubrics)
#include "tst_rubrics.moc"
