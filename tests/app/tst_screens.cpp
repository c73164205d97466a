// The preview moving between two screens of device pixel ratio 1 and 2 (the offscreen
// platform configured with both before the application starts): each screen's scale
// renders anew, and a frame of that scale is presented.

#include "AppTestSupport.h"

#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "preview/RenderWorker.h"

#include <QtTest>

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

using namespace lumivex;

class ScreensTest : public QObject {
    Q_OBJECT
private slots:
    void previewFollowsTheScreensScale();
};

void ScreensTest::previewFollowsTheScreensScale()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens[0]->devicePixelRatio(), 1.0);
    QCOMPARE(screens[1]->devicePixelRatio(), 2.0);

    LumivexApp app;
    PreviewWindow* preview = app.previewWindow();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QVERIFY(preview->windowHandle());
    const auto presentedAt = [&app](int scale) {
        return QTest::qWaitFor(
            [&app, scale] {
                const FinishedFrame finished = app.worker().finishedFrame();
                return !app.worker().isRenderRunning() && finished.frame && finished.scale == scale
                    && app.presentedScale() == scale && app.presentedParams() == finished.params;
            },
            20000);
    };

    // Start on the primary screen of ratio 1; the surface is made for the largest ratio.
    QCOMPARE(preview->windowHandle()->screen(), screens[0]);
    QCOMPARE(app.surface().width(), 2 * app.screenSize().width());
    QCOMPARE(app.renderScale(), 1);
    QVERIFY(presentedAt(1));

    // To the dense screen and back: each change of scale renders at the new one.
    for (const int to : { 1, 0 }) {
        const std::uint64_t requests = app.renderRequestCount();
        preview->windowHandle()->setScreen(screens[to]);
        const int scale = to == 1 ? 2 : 1;
        QTRY_COMPARE(app.renderScale(), scale);
        QVERIFY(app.renderRequestCount() > requests);
        QVERIFY(presentedAt(scale));
        QCOMPARE(preview->surfaceScale(), scale);
    }
}

// Two screens side by side, the second of ratio 2, fixed before the application exists.
int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    if (!folder.isValid()
        || !lumivex::testing::writeAll(config,
            R"({ "screens": [
                { "name": "eins", "x": 0, "y": 0, "width": 1200, "height": 800, "logicalDpi": 96, "dpr": 1 },
                { "name": "zwei", "x": 1200, "y": 0, "width": 1200, "height": 800, "logicalDpi": 96, "dpr": 2 } ] })"))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication application(argc, argv);
    ScreensTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens.moc"
