/*
 * Builds the look gallery dialog. fill() reads the looks, lists each one with a gradient
 * placeholder, then starts a thread that renders a scaled-down record for each look. The thread
 * hands (row, image) pairs over through m_finished under m_finishedMutex and emits WakeUp::woken.
 * A queued connection turns that signal into showFinishedThumbnails on the dialog's thread.
 * Because the thread captures this and its rows index the current list, stopThumbnails() must run
 * before the shelf or the list changes. fill() and the destructor both call it first.
 */
#include "LookGallery.h"

#include "ControlWindow.h"
#include "WakeUp.h"

#include "preview/PreviewPicture.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumivex {

namespace {

int scaled(std::int32_t value, double factor)
{
    // Rounds to the nearest whole number, halves away from zero. Example: 75 × 0.5 = 37.5 gives
    // 38.
    return static_cast<int>(std::lround(value * factor));
}

// The thumbnail's height for a record's proportions, within a sensible band.
int thumbnailHeight(const SceneParams& record)
{
    // A width of 0 or less falls back to a 1:4 shape. Example: 800×200 gives 240 × 0.25 = 60.
    // 100×1000 gives 2400, which is held to 180.
    const double ratio = record.width > 0 ? static_cast<double>(record.height) / record.width : 0.25;
    return std::clamp(static_cast<int>(std::lround(kThumbnailWidth * ratio)), 30, 180);
}

QImage renderThumbnail(const SceneParams& record, const std::string& pictureFolder)
{
    OutputSurface surface(record.width, record.height);
    // On failure an empty image is returned, and showThumbnail then keeps the placeholder.
    if (!presentAtScaleOne(surface, record, 96, pictureFolder))
        return {};
    const Layer& raster = surface.raster();
    // The QImage wraps the surface's pixels without owning them. copy() takes the record's area
    // out before the surface goes away. IgnoreAspectRatio then fills the box exactly, so shapes
    // held by the clamp in thumbnailHeight are stretched.
    const QImage view(reinterpret_cast<const uchar*>(raster.row(0)), raster.width(), raster.height(),
        static_cast<qsizetype>(raster.pitchBytes()), QImage::Format_RGBX8888);
    return view.copy(0, 0, record.width, record.height)
        .scaled(kThumbnailWidth, thumbnailHeight(record), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

SceneParams thumbnailRecord(const SceneParams& record, const SceneParams& look)
{
    // The look is laid over the user's record first. Pictures up to twice kThumbnailWidth (480)
    // wide are rendered at their own size.
    SceneParams shown = withLook(record, look);
    const int width = std::max(1, shown.width);
    if (width <= kThumbnailWidth * 2)
        return shown;
    // Example: width 1920 gives a factor of 480 / 1920 = 0.25. A height of 1080 becomes 270, and
    // font size 48 becomes 12.
    const double factor = static_cast<double>(kThumbnailWidth * 2) / width;
    shown.width = std::max(1, scaled(shown.width, factor));
    shown.height = std::max(1, scaled(shown.height, factor));
    // Size, font and a positive outline stay at least 1 so they cannot vanish; a zero outline
    // stays zero. Offsets may be negative and may round to 0.
    shown.fontSize = std::max(1, scaled(shown.fontSize, factor));
    shown.outlineWidth = shown.outlineWidth > 0 ? std::max(1, scaled(shown.outlineWidth, factor)) : 0;
    shown.shadowOffsetX = scaled(shown.shadowOffsetX, factor);
    shown.shadowOffsetY = scaled(shown.shadowOffsetY, factor);
    shown.shadowBlur = scaled(shown.shadowBlur, factor);
    shown.reflectionSoftening = scaled(shown.reflectionSoftening, factor);
    return shown;
}

LookGallery::LookGallery(const LookFolders& folders, const SceneParams& record, std::string pictureFolder,
    QWidget* parent)
    : QDialog(parent)
    , m_folders(folders)
    , m_record(record)
    , m_pictureFolder(std::move(pictureFolder))
{
    setObjectName(QStringLiteral("lookGallery"));
    setWindowTitle(tr("Vorlagen"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFont(controlWindowFont());

    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lookList"));
    m_list->setViewMode(QListView::IconMode);
    // Every icon is sized from the user's own record, so placeholders and thumbnails share one
    // box.
    m_list->setIconSize(QSize(kThumbnailWidth, thumbnailHeight(record)));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setSpacing(6);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(tr("Vorlagen"));
    m_list->setAccessibleDescription(tr("Jede Vorlage als kleines Bild des eigenen Textes; Anwenden übernimmt "
                                        "ihre Farben und Effekte."));
    // Room for about three icons across and two rows, with margin for spacing and the title under
    // each.
    m_list->setMinimumSize(3 * (kThumbnailWidth + 24), 2 * (thumbnailHeight(record) + 48));
    layout->addWidget(m_list, 1);

    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("lookProblems"));
    m_problems->setWordWrap(true);
    // Plain text, so file names in the problems show literally and are not read as markup.
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->hide();
    layout->addWidget(m_problems);

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(tr("&Anwenden"), QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("lookApply"));
    m_apply->setDefault(true);
    m_rename = buttons->addButton(tr("&Umbenennen …"), QDialogButtonBox::ActionRole);
    m_rename->setObjectName(QStringLiteral("lookRename"));
    m_delete = buttons->addButton(tr("&Löschen"), QDialogButtonBox::ActionRole);
    m_delete->setObjectName(QStringLiteral("lookDelete"));
    QPushButton* close = buttons->addButton(tr("Schließen"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("lookClose"));
    layout->addWidget(buttons);

    connect(m_apply, &QPushButton::clicked, this, &LookGallery::applySelected);
    connect(m_rename, &QPushButton::clicked, this, &LookGallery::renameSelected);
    connect(m_delete, &QPushButton::clicked, this, &LookGallery::deleteSelected);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &LookGallery::selectionChanged);
    // Activation (double click or Return) applies the look, just as the button does.
    connect(m_list, &QListWidget::itemActivated, this, &LookGallery::applySelected);

    // The thread's wake-up calls arrive here, queued on this thread.
    m_wakeUp = std::make_unique<WakeUp>();
    // Queued, so the slot runs on the dialog's thread even though the render thread emits the
    // signal.
    connect(m_wakeUp.get(), &WakeUp::woken, this, &LookGallery::showFinishedThumbnails, Qt::QueuedConnection);

    fill();
}

LookGallery::~LookGallery()
{
    // Joins the thread before any member is destroyed; the thread uses m_stop, m_finished and
    // m_wakeUp.
    stopThumbnails();
}

void LookGallery::fill()
{
    // The old thread must end before m_shelf and the list are replaced, because its rows refer to
    // them.
    stopThumbnails();
    m_shelf = readLooks(m_folders);
    m_list->clear();
    m_thumbnailsShown = 0;
    // Until its thumbnail comes, each look shows its two background colours.
    for (const Look& look : m_shelf.looks) {
        QImage placeholder(kThumbnailWidth, thumbnailHeight(m_record), QImage::Format_RGB32);
        const PackedColor top = look.params.backgroundTop;
        const PackedColor bottom = look.params.backgroundBottom;
        QPainter painter(&placeholder);
        QLinearGradient gradient(0, 0, 0, placeholder.height());
        // Red sits in the low byte of a PackedColor, then green, then blue.
        gradient.setColorAt(0, QColor(top & 0xFF, (top >> 8) & 0xFF, (top >> 16) & 0xFF));
        gradient.setColorAt(1, QColor(bottom & 0xFF, (bottom >> 8) & 0xFF, (bottom >> 16) & 0xFF));
        painter.fillRect(placeholder.rect(), gradient);
        painter.end();
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(placeholder)), QString::fromStdString(look.title));
        if (look.own)
            item->setToolTip(tr("Eigene Vorlage"));
        m_list->addItem(item);
    }
    QStringList problems;
    for (const std::string& problem : m_shelf.problems)
        problems << QString::fromStdString(problem);
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    // The explicit call that follows also sets the buttons when the list is empty and no selection
    // signal comes.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    selectionChanged();
    startThumbnails();
}

void LookGallery::startThumbnails()
{
    std::vector<SceneParams> records;
    for (const Look& look : m_shelf.looks)
        records.push_back(thumbnailRecord(m_record, look.params));
    // Cleared again after stopThumbnails set it; otherwise the new thread would end at once.
    m_stop.store(false);
    m_thumbnails = std::thread([this, records = std::move(records), folder = m_pictureFolder] {
        // m_stop is checked only between looks, so stopping waits for the look currently being
        // rendered.
        for (std::size_t row = 0; row < records.size() && !m_stop.load(); ++row) {
            QImage image = renderThumbnail(records[row], folder);
            {
                const std::lock_guard<std::mutex> lock(m_finishedMutex);
                // The row is the look's index, which matches the list row because fill() added
                // items in the same order. Failed renders hand over a null image.
                m_finished.emplace_back(static_cast<int>(row), std::move(image));
            }
            // One wake-up is sent per image. A queued call may find several images or none, since
            // an earlier call may already have taken them all.
            emit m_wakeUp->woken();
        }
    });
}

void LookGallery::stopThumbnails()
{
    m_stop.store(true);
    if (m_thumbnails.joinable())
        m_thumbnails.join();
    // What the stopped thread finished belongs to the looks before a refill.
    const std::lock_guard<std::mutex> lock(m_finishedMutex);
    m_finished.clear();
}

void LookGallery::showFinishedThumbnails()
{
    std::vector<std::pair<int, QImage>> finished;
    {
        const std::lock_guard<std::mutex> lock(m_finishedMutex);
        // Swapping under the lock keeps the icon updates outside it; the thread can keep adding
        // images meanwhile.
        finished.swap(m_finished);
    }
    for (const auto& [row, image] : finished)
        showThumbnail(row, image);
}

void LookGallery::showThumbnail(int row, const QImage& image)
{
    QListWidgetItem* item = m_list->item(row);
    // A row that is no longer in the list is ignored.
    if (!item)
        return;
    // A failed render keeps its placeholder but still counts as shown.
    if (!image.isNull())
        item->setIcon(QIcon(QPixmap::fromImage(image)));
    ++m_thumbnailsShown;
    emit thumbnailShown(row);
}

const Look* LookGallery::selectedLook() const
{
    const int row = m_list->currentRow();
    // A current row without a selected item counts as no look.
    if (row < 0 || row >= static_cast<int>(m_shelf.looks.size()) || !m_list->currentItem()
        || !m_list->currentItem()->isSelected())
        return nullptr;
    return &m_shelf.looks[static_cast<std::size_t>(row)];
}

void LookGallery::selectionChanged()
{
    const Look* look = selectedLook();
    m_apply->setEnabled(look != nullptr);
    m_rename->setEnabled(look && look->own);
    m_delete->setEnabled(look && look->own);
}

void LookGallery::applySelected()
{
    const Look* look = selectedLook();
    if (!look)
        return;
    m_chosen = *look;
    accept();
}

void LookGallery::renameSelected()
{
    const Look* look = selectedLook();
    if (!look || !look->own)
        return;
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("lookNameInput"));
    ask.setWindowTitle(tr("Vorlage umbenennen"));
    ask.setLabelText(tr("Neuer Name der Vorlage:"));
    ask.setTextValue(QString::fromStdString(look->title));
    ask.setOkButtonText(tr("Umbenennen"));
    ask.setCancelButtonText(tr("Abbrechen"));
    if (ask.exec() != QDialog::Accepted)
        return;
    // The trimmed name is compared with the look's id, not its title. An unchanged name ends here
    // without touching any file.
    const std::string name = ask.textValue().trimmed().toStdString();
    if (name == look->id)
        return;
    std::string error;
    // The error text comes from renameOwnLook and is shown as it stands.
    if (!renameOwnLook(m_folders, *look, name, &error)) {
        QMessageBox::warning(this, QStringLiteral("Lumivex"), QString::fromStdString(error));
        return;
    }
    // fill() replaces m_shelf, so look must not be used after it. The renamed look is found again
    // by its new id among the user's own looks.
    fill();
    for (int row = 0; row < m_list->count(); ++row)
        if (m_shelf.looks[static_cast<std::size_t>(row)].own && m_shelf.looks[static_cast<std::size_t>(row)].id == name)
            m_list->setCurrentRow(row);
}

void LookGallery::deleteSelected()
{
    const Look* look = selectedLook();
    if (!look || !look->own)
        return;
    QMessageBox question(QMessageBox::Question, tr("Vorlage löschen"),
        tr("Die Vorlage „%1“ löschen?").arg(QString::fromStdString(look->title)), QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("lookDeleteQuestion"));
    QPushButton* remove = question.addButton(tr("Löschen"), QMessageBox::DestructiveRole);
    question.addButton(tr("Abbrechen"), QMessageBox::RejectRole);
    question.setDefaultButton(remove);
    question.exec();
    // Only a click on Löschen deletes; any other way out of the box leaves the look.
    if (question.clickedButton() != remove)
        return;
    std::string error;
    if (!deleteOwnLook(*look, &error)) {
        QMessageBox::warning(this, QStringLiteral("Lumivex"), QString::fromStdString(error));
        return;
    }
    // The row is read before fill() resets the list. Example: deleting row 4 of 5 selects min(4,
    // 3) = 3. An empty list gives -1, which clears the current row.
    const int row = m_list->currentRow();
    fill();
    m_list->setCurrentRow(std::min(row, m_list->count() - 1));
}

} // namespace lumivex
