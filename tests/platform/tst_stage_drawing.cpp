// Which renderer the stage gets: a table of what decides it, and the real
// reading of the display the test runs on (offscreen, and Xvfb, whose GL is
// Mesa's rasteriser).
#include "platform/StageDrawing.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using platform::StageDrawing;

// The table test hands hand-filled facts to gl_in_software(), so each row states its whole input.
// The display test instead uses what read() finds on the running system, and depends on main()
// having called prepare() first.
class TestStageDrawing : public QObject {
    Q_OBJECT
private slots:
    void test_gl_in_software_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("direct_rendering");
        QTest::addColumn<QString>("always_software");
        QTest::addColumn<QString>("gallium");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("software");
        // The row differs from the next one only in direct rendering: on xcb its absence is enough
        // to expect software GL, with both variables empty.
        QTest::newRow("X without direct rendering") << "xcb" << false << ""
                                                    << "" << false << true;
        QTest::newRow("X with a GPU") << "xcb" << true << ""
                                      << "" << false << false;
        QTest::newRow("told to render in software") << "xcb" << true << "1"
                                                    << "" << false << true;
        // A non-empty value is not enough to count as a yes: "0" here and "false" below both leave
        // the decision to the other facts, while "1" above forces software.
        QTest::newRow("told not to") << "xcb" << true << "0"
                                     << "" << false << false;
        QTest::newRow("told false") << "xcb" << true << "false"
                                    << "" << false << false;
        QTest::newRow("llvmpipe named") << "xcb" << true << ""
                                        << "llvmpipe" << false << true;
        // The capital letter is deliberate: the driver name has to be recognised whatever its case
        // here.
        QTest::newRow("softpipe named") << "xcb" << true << ""
                                        << "Softpipe" << false << true;
        QTest::newRow("a GPU driver named") << "xcb" << true << ""
                                            << "iris" << false << false;
        // Two facts speak for software here, no direct rendering and "1", yet the expected answer
        // is false, because a renderer already chosen overrides them.
        QTest::newRow("the user chose a renderer") << "xcb" << false << "1"
                                                   << "" << true << false;
        // Same facts as the first row except for the platform: missing direct rendering must not
        // count against android, nor against offscreen below.
        QTest::newRow("Android keeps its GPU") << "android" << false << ""
                                               << "" << false << false;
        QTest::newRow("offscreen") << "offscreen" << false << ""
                                   << "" << false << false;
    }
    void test_gl_in_software() {
        QFETCH(QString, platform);
        QFETCH(bool, direct_rendering);
        QFETCH(QString, always_software);
        QFETCH(QString, gallium);
        QFETCH(bool, chosen);
        QFETCH(bool, software);
        StageDrawing::Facts facts;
        facts.platform = platform;
        facts.direct_rendering = direct_rendering;
        facts.libgl_always_software = always_software;
        facts.gallium_driver = gallium;
        facts.renderer_chosen = chosen;
        QCOMPARE(StageDrawing::gl_in_software(facts), software);
    }

    void test_this_display() {
        // Run twice: offscreen with the software renderer chosen by the test
        // environment, and under Xvfb with nothing chosen.
        const StageDrawing::Facts facts = StageDrawing::read();
        QCOMPARE(facts.platform, QGuiApplication::platformName());
        if (facts.platform == QLatin1String("xcb") && !facts.renderer_chosen) {
            QVERIFY(!facts.direct_rendering); // Xvfb renders no GL on a GPU
            // prepare() ran before the application object and kept GL away.
            QCOMPARE(qEnvironmentVariable("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
            QVERIFY(StageDrawing::choose());
            QQuickWindow window;
            window.resize(64, 64);
            window.show();
            // The window must be exposed before its renderer is asked for, since the scene graph
            // starts only when the window is first shown.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        } else {
            // With a renderer already chosen, or on a platform other than xcb, prepare() must have
            // left the variable alone and choose() must decline. A value set by the calling shell
            // would fail this check too.
            QVERIFY(qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"));
            QVERIFY(!StageDrawing::choose());
        }
    }
};

int main(int argc, char* argv[]) {
    // As the application does: before the application object.
    StageDrawing::prepare();
    // The constructor loads the platform plugin, and xcb picks its GL integration at that point,
    // so a variable set any later would come too late.
    QGuiApplication application(argc, argv);
    TestStageDrawing test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stage_drawing.moc"
