#pragma once
// The gallery of "Vorlage wählen …" (menu "Vorlagen"): every look as a thumbnail of the
// user's own picture with the look applied, the shipped looks first, then the user's
// own. "Anwenden" (or a double click) takes the selected look; the user's own looks can
// be renamed and deleted here. Files that could not be read are named below the list.
//
// The thumbnails are rendered by Lumivex itself on a thread of the gallery's own, one
// look after the other, and shown as each is done; the list can be used at once. Closing
// the gallery stops the thread after the look it is rendering.

#include "looks/Looks.h"

#include <QDialog>
#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace lumivex {

class WakeUp;

// The record a thumbnail is rendered from: `record` with `look`, made small (at most
// kThumbnailWidth wide, lengths and the font in proportion) so that a large picture costs
// no more than a small one.
inline constexpr int kThumbnailWidth = 240;
SceneParams thumbnailRecord(const SceneParams& record, const SceneParams& look);

class LookGallery : public QDialog {
    Q_OBJECT
public:
    LookGallery(const LookFolders& folders, const SceneParams& record, std::string pictureFolder,
        QWidget* parent = nullptr);
    ~LookGallery() override;

    // The look taken with "Anwenden"; nothing before, or when the gallery was closed.
    const std::optional<Look>& chosenLook() const { return m_chosen; }
    QListWidget* list() const { return m_list; }
    // How many thumbnails are shown so far.
    int thumbnailsShown() const { return m_thumbnailsShown; }

signals:
    void thumbnailShown(int row);

private:
    void fill();
    void startThumbnails();
    void stopThumbnails();
    // The thumbnails the thread has finished since the last call.
    void showFinishedThumbnails();
    void showThumbnail(int row, const QImage& image);
    void selectionChanged();
    void applySelected();
    void renameSelected();
    void deleteSelected();
    const Look* selectedLook() const;

    LookFolders m_folders;
    SceneParams m_record;
    std::string m_pictureFolder;
    LookShelf m_shelf;
    std::optional<Look> m_chosen;
    QListWidget* m_list = nullptr;
    QLabel* m_problems = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_delete = nullptr;
    int m_thumbnailsShown = 0;
    std::atomic<bool> m_stop { false };
    // Finished thumbnails, handed from the thread under the mutex; the thread wakes the
    // gallery through m_wakeUp, whose queued call Qt makes itself.
    std::mutex m_finishedMutex;
    std::vector<std::pair<int, QImage>> m_finished;
    std::unique_ptr<WakeUp> m_wakeUp;
    std::thread m_thumbnails;
};

} // namespace lumivex
