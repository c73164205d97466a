// "Bildgröße …": the dialog, through its own widgets, sets the preview window's client size
// and the record's width and height as one undo step; its common sizes, the screen's
// limit, and a cancel or an unchanged size that leave no step.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PictureSizeDialog.h"
#include "app/PreviewWindow.h"

#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUndoStack>

#include <memory>

using namespace lumivex;
using lumivex::testing::whenModal;

namespace {

// A screen larger than every common size, so that only the row that asks for more than
// it meets its limit.
constexpr QSize kScreen(2560, 1440);

// Types `value` into the spin box as the user would: everything selected, then the digits.
void typeInto(QSpinBox* box, int value)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

} // namespace

class PictureSizeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chosenSizeIsTheClientSizeAndOneStep_data();
    void chosenSizeIsTheClientSizeAndOneStep();
    void cancelOrTheSameSizeLeavesNoStep_data();
    void cancelOrTheSameSizeLeavesNoStep();

private:
    ControlWindow* control() const { return m_app->controlWindow(); }
    PreviewWindow* preview() const { return m_app->previewWindow(); }
    void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        control()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(control()));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : control(), key, modifiers);
    }

    std::unique_ptr<LumivexApp> m_app;
};

void PictureSizeTest::init()
{
    AppSeams seams;
    seams.screens = ScreenMeasure { kScreen, 96, 1 };
    // What is rendered does not matter here, only at what size: a plain frame is quick at
    // any size, also in the sanitizers' builds.
    seams.renderHooks.renderer = [](Layer& frame, const SceneParams& params) {
        if (!frame.create(2 * params.width, 2 * params.height))
            return false;
        frame.fillRect(0, 0, frame.width(), frame.height(), params.backgroundTop);
        return true;
    };
    m_app = std::make_unique<LumivexApp>(std::move(seams));
}

void PictureSizeTest::cleanup()
{
    const int pending = lumivex::testing::dropPendingModalWatchers();
    m_app.reset();
    QCOMPARE(pending, 0); // every expected dialog came
}

void PictureSizeTest::chosenSizeIsTheClientSizeAndOneStep_data()
{
    // The preview's size before (as its border leaves it), how the size is chosen (a
    // button of the common sizes, or typed) and what the preview then has.
    QTest::addColumn<QSize>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QSize>("typed");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1200 x 630") << QSize(800, 200) << "pictureSize1200x630" << QSize() << QSize(1200, 630);
    QTest::newRow("1920 x 1080") << QSize(800, 200) << "pictureSize1920x1080" << QSize() << QSize(1920, 1080);
    QTest::newRow("800 x 200 after the border moved") << QSize(640, 480) << "pictureSize800x200" << QSize()
                                                      << QSize(800, 200);
    QTest::newRow("typed") << QSize(800, 200) << "" << QSize(1000, 333) << QSize(1000, 333);
    QTest::newRow("typed one pixel") << QSize(800, 200) << "" << QSize(1, 1) << QSize(1, 1);
    QTest::newRow("typed beyond the screen") << QSize(800, 200) << "" << QSize(4000, 1000) << QSize(2560, 1000);
}

void PictureSizeTest::chosenSizeIsTheClientSizeAndOneStep()
{
    QFETCH(QSize, start);
    QFETCH(QString, button);
    QFETCH(QSize, typed);
    QFETCH(QSize, expected);
    if (preview()->size() != start)
        preview()->resize(start);
    QTRY_COMPARE(QSize(m_app->params().width, m_app->params().height), start);
    const SceneParams before = m_app->params();
    const QUndoStack& history = m_app->document().undoStack();
    QCOMPARE(history.count(), 0);

    QSize opened;
    QString limit;
    whenModal<PictureSizeDialog>([&](PictureSizeDialog* dialog) {
        opened = dialog->chosenSize();
        if (const auto* label = dialog->findChild<QLabel*>(QStringLiteral("pictureSizeLimit")))
            limit = label->text();
        if (!button.isEmpty()) {
            auto* common = dialog->findChild<QPushButton*>(button);
            QVERIFY(common);
            common->click();
        } else {
            typeInto(dialog->findChild<QSpinBox*>(QStringLiteral("pictureWidth")), typed.width());
            typeInto(dialog->findChild<QSpinBox*>(QStringLiteral("pictureHeight")), typed.height());
        }
        dialog->findChild<QPushButton*>(QStringLiteral("pictureSizeAccept"))->click();
    });
    control()->pictureSizeItem()->trigger();
    // It opened on the preview's size and told the screen's limit.
    QCOMPARE(opened, start);
    QVERIFY2(limit.contains(QStringLiteral("2560 \u00D7 1440")), qPrintable(limit));

    QCOMPARE(preview()->size(), expected);
    QCOMPARE(QSize(m_app->params().width, m_app->params().height), expected);
    // The next frame is rendered at that size.
    QTRY_COMPARE_WITH_TIMEOUT(
        QSize(m_app->presentedParams().width, m_app->presentedParams().height), expected, 20000);
    // One step, and a change to save.
    QCOMPARE(history.count(), 1);
    QVERIFY(m_app->document().isModified());

    // Undone in one step: the size before, the window with it; redone: the chosen one.
    pressKeys(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(history.index(), 0);
    QCOMPARE(preview()->size(), start);
    QVERIFY(m_app->params() == before);
    QVERIFY(!m_app->document().isModified());
    pressKeys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(history.index(), 1);
    QCOMPARE(preview()->size(), expected);
    QCOMPARE(QSize(m_app->params().width, m_app->params().height), expected);
}

void PictureSizeTest::cancelOrTheSameSizeLeavesNoStep_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled after a click") << false;
    QTest::newRow("accepted unchanged") << true;
}

void PictureSizeTest::cancelOrTheSameSizeLeavesNoStep()
{
    QFETCH(bool, accept);
    const SceneParams before = m_app->params();
    whenModal<PictureSizeDialog>([accept](PictureSizeDialog* dialog) {
        if (!accept) {
            dialog->findChild<QPushButton*>(QStringLiteral("pictureSize1920x1080"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("pictureSizeReject"))->click();
        } else {
            dialog->findChild<QPushButton*>(QStringLiteral("pictureSizeAccept"))->click();
        }
    });
    control()->pictureSizeItem()->trigger();
    QCOMPARE(preview()->size(), QSize(800, 200));
    QVERIFY(m_app->params() == before);
    QCOMPARE(m_app->document().undoStack().count(), 0);
    QVERIFY(!m_app->document().isModified());
}

QTEST_MAIN(PictureSizeTest)
#include "tst_picture_size.moc"
