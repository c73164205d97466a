// The preview on a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2, set before the
// application starts): rendered at scale 2 and shown on the device pixels, the record's
// size logical, and "Bild speichern" writing the picture of ratio 1 byte for byte.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "preview/Presentation.h"
#include "preview/RenderWorker.h"
#include "render/RenderFrame.h"

#include <QtTest>

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <memory>

using namespace lumivex;
using lumivex::testing::answeredBy;
using lumivex::testing::readAll;

namespace {

// Answers the choosers from a list and records the messages.
class ScaledDialogs : public QtDialogs {
public:
    QStringList answers;
    QStringList errors;

    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override
    {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
};

} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void previewRendersAtTheScreensPixels();
    void frameOfAnotherScaleStillFillsThePreview();
    void savedBitmapIsThePictureOfRatioOne_data();
    void savedBitmapIsThePictureOfRatioOne();
    void previewShowsTheFrameOnAnyScreen_data();
    void previewShowsTheFrameOnAnyScreen();

private:
    // Waits until the frame of the current record is presented.
    bool waitForPresentation();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ScaledDialogs> m_dialogs; // outlives the program
    std::unique_ptr<LumivexApp> m_app;
};

void HiDpiTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_dialogs = std::make_unique<ScaledDialogs>();
    m_app = std::make_unique<LumivexApp>(answeredBy(*m_dialogs));
}

void HiDpiTest::cleanup()
{
    m_app.reset();
    m_dialogs.reset();
    m_folder.reset();
}

bool HiDpiTest::waitForPresentation()
{
    const auto current = [this] {
        const FinishedFrame finished = m_app->worker().finishedFrame();
        // The surface shows the latest frame, of the current record (a presentation comes
        // after its frame, paced; a resize may still be on its way).
        return !m_app->worker().isRenderRunning() && finished.frame && finished.params == m_app->params()
            && m_app->presentedFrameCount() >= 1 && m_app->presentedScale() == finished.scale
            && m_app->presentedParams() == finished.params;
    };
    return QTest::qWaitFor(current, 20000);
}

void HiDpiTest::previewRendersAtTheScreensPixels()
{
    PreviewWindow* preview = m_app->previewWindow();
    QCOMPARE(preview->devicePixelRatioF(), 2.0);
    QCOMPARE(m_app->renderScale(), 2);
    QVERIFY(waitForPresentation());

    // The record keeps the logical client size; the frame is 2k times it.
    const int w = preview->width();
    const int h = preview->height();
    QCOMPARE(m_app->params().width, w);
    QCOMPARE(m_app->params().height, h);
    const FinishedFrame finished = m_app->worker().finishedFrame();
    QCOMPARE(finished.scale, 2);
    QCOMPARE(finished.frame->width(), 4 * w);
    QCOMPARE(finished.frame->height(), 4 * h);
    QCOMPARE(preview->surfaceScale(), 2);
    QCOMPARE(m_app->surface().width(), 2 * m_app->screenSize().width());

    // The surface holds the frame's half-size reduction, 2w x 2h device pixels.
    OutputSurface reduced(2 * w, 2 * h);
    presentPreview(reduced, finished.frame.get(), 2 * w, 2 * h);
    const Layer& surface = m_app->surface().raster();
    for (int y = 0; y < 2 * h; ++y)
        QVERIFY2(std::equal(reduced.raster().row(y), reduced.raster().row(y) + 2 * w, surface.row(y)),
            qPrintable(QStringLiteral("surface row %1").arg(y)));

    // The window paints it 1:1 on its device pixels.
    const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(2 * w, 2 * h));
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    int differing = 0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const QRgb px = shown.pixel(x, y);
            if (packColor(qRed(px), qGreen(px), qBlue(px)) != (surface.pixel(x, y) & kChannelMask))
                ++differing;
        }
    QCOMPARE(differing, 0);

    // The picture has detail of its own at device pixels: it is not the picture of
    // ratio 1 with every pixel doubled.
    bool finerThanDoubled = false;
    for (int y = 0; y + 1 < 2 * h && !finerThanDoubled; y += 2)
        for (int x = 0; x + 1 < 2 * w && !finerThanDoubled; x += 2) {
            const PackedColor a = surface.pixel(x, y);
            finerThanDoubled = a != surface.pixel(x + 1, y) || a != surface.pixel(x, y + 1)
                || a != surface.pixel(x + 1, y + 1);
        }
    QVERIFY(finerThanDoubled);

    // A settings file stores the logical size.
    const QString settings = m_folder->filePath(QStringLiteral("szene.lvx"));
    m_dialogs->answers << settings;
    m_app->runFileCommand(kMenuSaveSettings);
    QCOMPARE(m_dialogs->errors, QStringList());
    SceneParams stored;
    QVERIFY(loadSettings(settings.toStdString(), stored));
    QCOMPARE(stored.width, w);
    QCOMPARE(stored.height, h);
}

// A frame rendered at scale 1 (before the window reached this screen) is shown at the
// preview's logical size, each of its pixels on 2 x 2 device pixels, until the next render
// at the screen's scale; "Bild speichern" then reads the surface as at ratio 1.
void HiDpiTest::frameOfAnotherScaleStillFillsThePreview()
{
    QVERIFY(waitForPresentation());
    m_app->worker().setRenderScale(1);
    m_app->requestRender();
    QVERIFY(QTest::qWaitFor([this] { return m_app->presentedScale() == 1; }, 20000));
    QVERIFY(waitForPresentation());
    PreviewWindow* preview = m_app->previewWindow();
    QCOMPARE(preview->surfaceScale(), 1);
    const int w = preview->width();
    const int h = preview->height();
    const Layer& surface = m_app->surface().raster();
    const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(2 * w, 2 * h));
    int differing = 0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const QRgb px = shown.pixel(x, y);
            if (packColor(qRed(px), qGreen(px), qBlue(px)) != (surface.pixel(x / 2, y / 2) & kChannelMask))
                ++differing;
        }
    QCOMPARE(differing, 0);

    const QString saved = m_folder->filePath(QStringLiteral("bild.bmp"));
    m_dialogs->answers << saved;
    m_app->runFileCommand(kMenuSaveImage);
    QCOMPARE(m_dialogs->errors, QStringList());
    const QString expected = m_folder->filePath(QStringLiteral("erwartet.bmp"));
    QVERIFY(saveImageCommand(expected.toStdString(), surface, w, h).ok);
    QVERIFY(readAll(saved) == readAll(expected));

    // The next render is at the screen's scale again.
    m_app->worker().setRenderScale(m_app->renderScale());
    m_app->requestRender();
    QVERIFY(QTest::qWaitFor([this] { return m_app->presentedScale() == 2; }, 20000));
    QCOMPARE(preview->surfaceScale(), 2);
}

void HiDpiTest::savedBitmapIsThePictureOfRatioOne_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("start size") << QSize() << QString();
    QTest::newRow("small, other text") << QSize(213, 77) << QStringLiteral("Glas");
}

// What "Bild speichern" writes at ratio 2 is the file a ratio of 1 gives: the worker's
// frame of scale 1, presented into a surface of the screen's size and saved from there.
void HiDpiTest::savedBitmapIsThePictureOfRatioOne()
{
    QFETCH(QSize, size);
    QFETCH(QString, text);
    PreviewWindow* preview = m_app->previewWindow();
    if (size.isValid())
        preview->resize(size);
    if (!text.isEmpty())
        m_app->params().text = text.toStdString();
    m_app->requestRender();
    QVERIFY(waitForPresentation());
    QCOMPARE(m_app->presentedScale(), 2);

    const QString saved = m_folder->filePath(QStringLiteral("bild.bmp"));
    m_dialogs->answers << saved;
    m_app->runFileCommand(kMenuSaveImage);
    QCOMPARE(m_dialogs->errors, QStringList());

    const SceneParams record = m_app->params();
    RenderWorker ratioOne(m_app->dpiY());
    ratioOne.requestRender(record);
    ratioOne.waitUntilIdle();
    const FinishedFrame finished = ratioOne.finishedFrame();
    QVERIFY(finished.frame);
    QCOMPARE(finished.scale, 1);
    OutputSurface surface(m_app->screenSize().width(), m_app->screenSize().height());
    presentPreview(surface, finished.frame.get(), record.width, record.height);
    const QString expected = m_folder->filePath(QStringLiteral("erwartet.bmp"));
    QVERIFY(saveImageCommand(expected.toStdString(), surface.raster(), record.width, record.height).ok);

    const QByteArray bytes = readAll(saved);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(bytes == readAll(expected));
    // 24 bits, the logical size.
    const QImage image = QImage::fromData(bytes, "BMP");
    QCOMPARE(image.size(), QSize(record.width, record.height));
}

void HiDpiTest::previewShowsTheFrameOnAnyScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("largestScale");
    QTest::addColumn<QSize>("surface");
    // A surface of the screen's size times the largest ratio, as long as a layer can be
    // that large.
    QTest::newRow("whole") << QSize(1920, 1080) << 2 << QSize(3840, 2160);
    QTest::newRow("whole at the layer limit") << QSize(4096, 300) << 4 << QSize(16384, 1200);
    // Beyond it, the part a presentation can cover.
    QTest::newRow("wide screen beside a dense one") << QSize(6000, 300) << 3 << QSize(8192, 900);
    QTest::newRow("tall screen") << QSize(1000, 9000) << 2 << QSize(2000, 8192);
    QTest::newRow("wider than a layer at ratio 1") << QSize(17000, 300) << 1 << QSize(8192, 300);
}

// On a very large or very dense screen (the screen's size times the largest ratio beyond
// what a layer may hold) the preview still shows every frame, pixel for pixel.
void HiDpiTest::previewShowsTheFrameOnAnyScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, largestScale);
    QFETCH(QSize, surface);
    m_app.reset();
    AppSeams seams = answeredBy(*m_dialogs);
    seams.screens = measureScreens();
    seams.screens->size = screen;
    seams.screens->largestScale = largestScale;
    m_app = std::make_unique<LumivexApp>(std::move(seams));
    QCOMPARE(QSize(m_app->surface().width(), m_app->surface().height()), surface);
    QVERIFY(m_app->surface().raster().valid());
    QVERIFY(waitForPresentation());

    // The surface holds the frame's half-size reduction at the frame's scale.
    PreviewWindow* preview = m_app->previewWindow();
    const int w = preview->width();
    const int h = preview->height();
    const FinishedFrame finished = m_app->worker().finishedFrame();
    const int k = finished.scale;
    QCOMPARE(k, std::min(2, largestScale));
    OutputSurface reduced(k * w, k * h);
    presentPreview(reduced, finished.frame.get(), k * w, k * h);
    const Layer& shownSurface = m_app->surface().raster();
    for (int y = 0; y < k * h; ++y)
        QVERIFY2(std::equal(reduced.raster().row(y), reduced.raster().row(y) + k * w, shownSurface.row(y)),
            qPrintable(QStringLiteral("surface row %1").arg(y)));

    // The window paints it on its device pixels (a frame of scale 1 on 2 x 2 each).
    const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(2 * w, 2 * h));
    int differing = 0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const QRgb px = shown.pixel(x, y);
            if (packColor(qRed(px), qGreen(px), qBlue(px)) != (shownSurface.pixel(x * k / 2, y * k / 2) & kChannelMask))
                ++differing;
        }
    QCOMPARE(differing, 0);
}

// The screen's ratio is fixed before the application exists.
int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    HiDpiTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
