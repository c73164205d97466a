#include "ControlWindow.h"

#include "Accessibility.h"
#include "ControlBindings.h"
#include "EditFields.h"
#include "Language.h"
#include "MenuKeys.h"
#include "SwatchLabel.h"
#include "TextEditor.h"
#include "WindowFlags.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QLocale>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>

namespace lumivex {

namespace {

constexpr int kClientWidth = 800;
constexpr int kClientHeight = 200;

QString captionOf(const ControlEntry& entry)
{
    return entry.caption ? ControlWindow::tr(entry.caption) : QString();
}

QString suffixOf(const ControlEntry& entry)
{
    return entry.suffix ? QString::fromUtf8(entry.suffix) : QString();
}

// The hex fields show the colour word itself, whose digits run the other way than the
// colour chooser's HTML notation; with "#" in front they take that notation too.
constexpr const char* kHexOrderHint = QT_TRANSLATE_NOOP("lumivex::ControlWindow",
    "Sechs Ziffern: Blau, Grün, Rot – 0000FF ist Rot.\n"
    "Mit # wie im Web: Rot, Grün, Blau – #FF0000 oder #F00 ist Rot.");

// A spin box's step as a number: 10^-decimals.
double stepOf(int decimals)
{
    double step = 1;
    for (int i = 0; i < decimals; ++i)
        step /= 10;
    return step;
}

void tag(QObject* object, int number)
{
    object->setObjectName(QStringLiteral("control%1").arg(number));
    object->setProperty("controlNumber", number);
}

} // namespace

QString menuText(const char* caption)
{
    const MenuMnemonic* mnemonic = menuMnemonic(caption);
    return ControlWindow::tr(mnemonic ? mnemonic->shown : caption);
}

QFont controlWindowFont()
{
    // The layout's pixel geometry was made for a dialog font of about 11 pixels; the
    // toolkit's default here is larger and would cut captions ("Höhe des Textes über dem
    // Bode…") and crowd the buttons. A fixed pixel size keeps the captions fitting
    // whatever the screen's resolution.
    struct Candidate {
        const char* family;
        int pixels;
    };
    static constexpr Candidate kCandidates[] = { { "Lato", 11 }, { "DejaVu Sans", 10 } };
    for (const Candidate& candidate : kCandidates) {
        const QString family = QString::fromLatin1(candidate.family);
        if (QFontDatabase::hasFamily(family)) {
            QFont font(family);
            font.setPixelSize(candidate.pixels);
            return font;
        }
    }
    QFont font = QApplication::font();
    font.setPixelSize(10);
    return font;
}

ControlWindow::ControlWindow(QWidget* parent)
    : QMainWindow(parent, kProgramWindowFlags)
{
    setObjectName(QStringLiteral("ControlWindow"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    // The menu bar takes its height out of these 800 x 200; the outer size stays.
    setFixedSize(kClientWidth, kClientHeight);
    setFont(controlWindowFont());
}

ControlWindow::~ControlWindow()
{
    // Widgets that lose the focus while they are torn down must not report events.
    blockSignals(true);
    for (const auto& [number, widget] : m_controls)
        widget->removeEventFilter(this);
}

void ControlWindow::build()
{
    QMenu* menu = menuBar()->addMenu(menuText(kMenuCaption));
    menu->setObjectName(QStringLiteral("menuDatei"));
    // One item per file command, captioned with the command's text.
    for (const FileCommandSpec& command : kFileCommands) {
        QAction* action = menu->addAction(menuText(command.title));
        action->setObjectName(QStringLiteral("menuItem%1").arg(command.item));
        action->setProperty("menuItem", command.item);
        const int number = command.item;
        connect(action, &QAction::triggered, this, [this, number] { emit menuCommand(number); });
        m_menuItems[command.item] = action;
    }
    for (const MenuShortcut& shortcut : kFileCommandShortcuts) {
        QAction* action = m_menuItems.at(shortcut.item);
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut.keys)));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The export has a shortcut that works in both windows.
    QAction* exportItem = menu->addAction(menuText(kExportPictureCaption));
    exportItem->setObjectName(QStringLiteral("menuItem%1").arg(kMenuExportPicture));
    exportItem->setProperty("menuItem", kMenuExportPicture);
    exportItem->setShortcut(QKeySequence(QString::fromLatin1(kExportPictureShortcut)));
    exportItem->setShortcutContext(Qt::ApplicationShortcut);
    connect(exportItem, &QAction::triggered, this, [this] { emit menuCommand(kMenuExportPicture); });
    m_menuItems[kMenuExportPicture] = exportItem;

    menu->addSeparator();
    m_quit = menu->addAction(menuText(kQuitCaption));
    m_quit->setObjectName(QStringLiteral("menuItemQuit"));
    m_quit->setShortcut(QKeySequence(QString::fromLatin1(kQuitShortcut)));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    m_quit->setMenuRole(QAction::NoRole);

    QMenu* edit = menuBar()->addMenu(menuText(kEditMenuCaption));
    edit->setObjectName(QStringLiteral("menuBearbeiten"));
    m_undo = edit->addAction(menuText(kUndoCaption));
    m_undo->setObjectName(QStringLiteral("menuItemUndo"));
    m_undo->setShortcut(QKeySequence(QString::fromLatin1(kUndoShortcut)));
    m_redo = edit->addAction(menuText(kRedoCaption));
    m_redo->setObjectName(QStringLiteral("menuItemRedo"));
    QList<QKeySequence> redoKeys;
    for (const char* keys : kRedoShortcuts)
        redoKeys << QKeySequence(QString::fromLatin1(keys));
    m_redo->setShortcuts(redoKeys);
    for (QAction* action : { m_undo, m_redo }) {
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setEnabled(false); // until there is something to undo or redo
    }
    edit->addSeparator();
    m_pictureSize = edit->addAction(menuText(kPictureSizeCaption));
    m_pictureSize->setObjectName(QStringLiteral("menuItemPictureSize"));

    QMenu* looks = menuBar()->addMenu(menuText(kLooksMenuCaption));
    looks->setObjectName(QStringLiteral("menuVorlagen"));
    m_chooseLook = looks->addAction(menuText(kChooseLookCaption));
    m_chooseLook->setObjectName(QStringLiteral("menuItemChooseLook"));
    m_saveLook = looks->addAction(menuText(kSaveLookCaption));
    m_saveLook->setObjectName(QStringLiteral("menuItemSaveLook"));

    // Every menu key works from every control, whatever the control does with it itself.
    m_menuKeys = std::make_unique<MenuKeys>(menuBar());
    m_menuKeys->watchWindow(this);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client);

    m_tabs = new QTabWidget(client);
    tag(m_tabs, ControlTabs);
    m_tabs->setGeometry(5, 5, 790, 170);
    m_controls[ControlTabs] = m_tabs;

    // Pages are inserted as the tab row is built: "Hintergrund", then "Text", then
    // "Spiegelung" in front of "Text", then "Effekte" at the end.
    const auto addPage = [this](Page page, int index) {
        auto* widget = new QWidget;
        const char* caption = kPages[static_cast<std::size_t>(page)].caption;
        widget->setObjectName(QStringLiteral("page%1").arg(QString::fromUtf8(caption)));
        m_tabs->insertTab(index, widget, tr(caption));
        m_pages[page] = widget;
        for (const ControlEntry& entry : kControls)
            if (entry.page == page)
                m_controls[entry.number] = createControl(entry, widget);
    };
    addPage(Page::Background, 0);
    addPage(Page::Text, 1);
    addPage(Page::Reflection, 1);
    addPage(Page::Effects, 3);

    const PlacedLabel& place = kPictureReasonLabel;
    m_pictureReason = new QLabel(m_pages.at(place.page));
    m_pictureReason->setObjectName(QStringLiteral("pictureReason"));
    m_pictureReason->setGeometry(place.x, place.y, place.w, place.h);
    m_pictureReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pictureReason->setWordWrap(true);
    m_pictureReason->setTextFormat(Qt::PlainText);

    // Right of the tab row, where the tabs leave room.
    m_fileNote = new QLabel(m_tabs);
    m_fileNote->setObjectName(QStringLiteral("fileNote"));
    m_fileNote->setTextFormat(Qt::PlainText);
    m_fileNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fileNote->setContentsMargins(0, 0, 4, 0);
    m_tabs->setCornerWidget(m_fileNote, Qt::TopRightCorner);
    m_fileNote->hide();
    m_tabs->setCurrentIndex(0);

    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { emit controlEvent(ControlTabs); });
    connect(m_tabs, &QTabWidget::tabBarClicked, this, [this] { emit controlEvent(ControlTabs); });
    for (const ControlEntry& entry : kControls)
        connectControl(entry, m_controls.at(entry.number));
    speakControls(*this);
}

QWidget* ControlWindow::createControl(const ControlEntry& entry, QWidget* page)
{
    QWidget* widget = nullptr;
    switch (entry.kind) {
    case ControlKind::Frame:
        widget = new QGroupBox(captionOf(entry), page);
        break;
    case ControlKind::HexField: {
        auto* field = new QLineEdit(page);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new UpperCaseValidator(field));
        field->setToolTip(tr(kHexOrderHint));
        widget = field;
        break;
    }
    case ControlKind::TextField: {
        auto* field = new QLineEdit(page);
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The path goes into settings files as a line they can hold. Characters the field
        // drops are named in a tooltip at the field, without a box in the way.
        field->setValidator(new SettingsTextValidator(field, [field](const QString& characters) {
            QToolTip::showText(
                field->mapToGlobal(QPoint(0, field->height())), droppedCharactersMessage(characters), field);
        }));
        widget = field;
        break;
    }
    case ControlKind::TextEditor:
        widget = new TextEditor(page);
        break;
    case ControlKind::Swatch:
        widget = new SwatchLabel(page);
        break;
    case ControlKind::Choice: {
        auto* choice = new QComboBox(page);
        for (const char* item : entry.choices)
            choice->addItem(tr(item));
        widget = choice;
        break;
    }
    case ControlKind::SpinBox: {
        QAbstractSpinBox* spin = nullptr;
        if (entry.decimals == 0) {
            auto* whole = new QSpinBox(page);
            whole->setRange(entry.minimum, entry.maximum);
            whole->setSuffix(suffixOf(entry));
            spin = whole;
        } else {
            auto* decimal = new QDoubleSpinBox(page);
            const double step = stepOf(entry.decimals);
            decimal->setDecimals(entry.decimals);
            decimal->setRange(entry.minimum * step, entry.maximum * step);
            decimal->setSingleStep(step);
            decimal->setSuffix(suffixOf(entry));
            spin = decimal;
        }
        // The decimal mark of the program's language, whatever else the environment says.
        spin->setLocale(programLocale());
        spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        widget = spin;
        break;
    }
    case ControlKind::CheckBox:
        widget = new QCheckBox(captionOf(entry), page);
        break;
    case ControlKind::Button:
        widget = new QPushButton(captionOf(entry), page);
        break;
    case ControlKind::Label: {
        auto* label = new QLabel(captionOf(entry), page);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = label;
        break;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(entry.minimum, entry.maximum);
        slider->setSingleStep(1);
        // A page step of a fifth of the range, as a trackbar has by default.
        slider->setPageStep((entry.maximum - entry.minimum) / 5);
        slider->setValue(0);
        widget = slider;
        break;
    }
    case ControlKind::TabControl:
        Q_ASSERT_X(false, "ControlWindow::createControl", "the tab control is not a page's control");
        return nullptr;
    }
    tag(widget, entry.number);
    widget->setGeometry(entry.x, entry.y, entry.w, entry.h);
    if (entry.tooltip)
        widget->setToolTip(tr(entry.tooltip));
    return widget;
}

void ControlWindow::connectControl(const ControlEntry& entry, QWidget* widget)
{
    const int number = entry.number;
    const auto report = [this, number] { emit controlEvent(number); };
    switch (entry.kind) {
    case ControlKind::HexField:
    case ControlKind::TextField: {
        auto* field = static_cast<QLineEdit*>(widget);
        // Typing, pasting and deleting; text set by the program raises nothing.
        connect(field, &QLineEdit::textEdited, this, report);
        field->installEventFilter(this); // focus in and out
        break;
    }
    case ControlKind::TextEditor: {
        auto* editor = static_cast<TextEditor*>(widget);
        connect(editor, &TextEditor::edited, this, report);
        editor->installEventFilter(this); // focus in and out
        break;
    }
    case ControlKind::Choice:
        // Shown values come with the signals blocked; every other change is the user's.
        connect(static_cast<QComboBox*>(widget), &QComboBox::currentIndexChanged, this, report);
        break;
    case ControlKind::SpinBox:
        if (auto* whole = qobject_cast<QSpinBox*>(widget))
            connect(whole, &QSpinBox::valueChanged, this, report);
        else
            connect(static_cast<QDoubleSpinBox*>(widget), &QDoubleSpinBox::valueChanged, this, report);
        break;
    case ControlKind::CheckBox:
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::toggled, this, report);
        break;
    case ControlKind::Button:
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this, report);
        break;
    case ControlKind::Slider: {
        auto* slider = static_cast<QSlider*>(widget);
        connect(slider, &QSlider::valueChanged, this, report);
        connect(slider, &QSlider::sliderReleased, this, report);
        // No control shows the numbers: the slider tells its value while it is dragged
        // (at the handle) and when hovered (see eventFilter).
        connect(slider, &QSlider::sliderMoved, this, [slider, number](int position) {
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.orientation = slider->orientation();
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = position;
            option.sliderValue = position;
            const QRect handle
                = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
            QToolTip::showText(slider->mapToGlobal(handle.bottomLeft()), sliderValueText(number, position), slider);
        });
        slider->installEventFilter(this); // hover
        break;
    }
    case ControlKind::Swatch:
        connect(static_cast<SwatchLabel*>(widget), &SwatchLabel::activated, this, report);
        break;
    case ControlKind::TabControl:
    case ControlKind::Frame:
    case ControlKind::Label:
        break;
    }
}

bool ControlWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QVariant number = watched->property("controlNumber");
    if (!number.isValid())
        return QMainWindow::eventFilter(watched, event);
    if (auto* slider = qobject_cast<QSlider*>(watched); slider && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), sliderValueText(number.toInt(), slider->value()), slider);
        return true;
    }
    // Edit fields and the text's editor report gaining and losing the keyboard focus.
    if ((qobject_cast<QLineEdit*>(watched) || qobject_cast<TextEditor*>(watched))
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        emit controlEvent(number.toInt());
    return QMainWindow::eventFilter(watched, event);
}

QString sliderValueText(int number, int position)
{
    const ControlBinding* binding = controlBinding(number);
    if (!binding)
        return {};
    if (binding->kind == BindingKind::WholeSlider)
        return QString::number(position);
    if (binding->kind != BindingKind::Slider)
        return {};
    return QString::fromStdString(formatSliderValue(binding->fromPosition(position), binding->decimals));
}

QWidget* ControlWindow::control(int number) const
{
    const auto it = m_controls.find(number);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* ControlWindow::editField(int number) const
{
    return qobject_cast<QLineEdit*>(control(number));
}

TextEditor* ControlWindow::textEditor(int number) const
{
    return qobject_cast<TextEditor*>(control(number));
}

QSlider* ControlWindow::slider(int number) const
{
    return qobject_cast<QSlider*>(control(number));
}

QComboBox* ControlWindow::choice(int number) const
{
    return qobject_cast<QComboBox*>(control(number));
}

QSpinBox* ControlWindow::spinBox(int number) const
{
    return qobject_cast<QSpinBox*>(control(number));
}

QDoubleSpinBox* ControlWindow::decimalSpinBox(int number) const
{
    return qobject_cast<QDoubleSpinBox*>(control(number));
}

QCheckBox* ControlWindow::checkBox(int number) const
{
    return qobject_cast<QCheckBox*>(control(number));
}

SwatchLabel* ControlWindow::swatch(int number) const
{
    return qobject_cast<SwatchLabel*>(control(number));
}

void ControlWindow::showPictureReason(const QString& reason)
{
    if (m_pictureReason->text() == reason)
        return;
    m_pictureReason->setText(reason);
    // A reason longer than the frame's free space is cut there; the tooltip has it whole.
    m_pictureReason->setToolTip(reason);
}

void ControlWindow::showFileNote(const QString& note)
{
    m_fileNote->setToolTip(note);
    m_fileNote->setAccessibleDescription(note);
    if (note.isEmpty()) {
        m_fileNote->clear();
        m_fileNote->hide();
        return;
    }
    // The room right of the last tab, less a small gap.
    const QTabBar* bar = m_tabs->tabBar();
    const int tabsEnd = bar->count() > 0 ? bar->tabRect(bar->count() - 1).right() : 0;
    const int room = std::max(0, m_tabs->width() - tabsEnd - 24);
    m_fileNote->setText(m_fileNote->fontMetrics().elidedText(note, Qt::ElideRight, room - 4));
    m_fileNote->setFixedWidth(room);
    m_fileNote->show();
    // The tab widget places its corner anew only when asked.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_tabs, &relayout);
}

QWidget* ControlWindow::page(Page page) const
{
    const auto it = m_pages.find(page);
    return it == m_pages.end() ? nullptr : it->second;
}

QAction* ControlWindow::menuItem(int number) const
{
    const auto it = m_menuItems.find(number);
    return it == m_menuItems.end() ? nullptr : it->second;
}

void ControlWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit resized();
}

void ControlWindow::closeEvent(QCloseEvent* event)
{
    // The window stays; the program decides (asking first about unsaved changes) and,
    // when it ends, takes both windows down.
    event->ignore();
    emit closeRequested();
}

} // namespace lumivex
