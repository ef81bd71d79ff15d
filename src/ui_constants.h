// SPDX-License-Identifier: GPL-3.0-or-later
// The agreements that drawing, click dispatch and tests share: what a recorded target does (its
// action and index), the dialog buttons and overlays, the indices of the settings choices, the
// name of the manual page and the fixed sizes of the frame. Constants only, free of GTK; any
// thread may read them.
#pragma once

// The action a target records. Stored values: the numbers are fixed.
enum class Act : int {
    None = 0, SelectOverview = 1, SelectCategory = 2, SelectManual = 3, OpenManualItem = 4, Rescan = 5,
    CancelScan = 6, AppMenu = 7, SettingsTheme = 8, SettingsLang = 9, ChooseProjects = 10,
    ResetProjects = 11, EditFileManager = 12, ClearFileManager = 13, TestFileManager = 14, About = 15,
    LinkWebsite = 16, ToggleItem = 17, SelectAllSafe = 18, SelectNone = 19, RevealItem = 20,
    RevealCategory = 21, Clean = 22, TopConsumer = 23, LegendEntry = 24, DialogButton = 25,
    MenuItem = 26, CloseOverlay = 27, UntouchedMenu = 28, SelectUntouched = 29, OlderThan = 30,
    CopyCommand = 31,
    // The keep list: keep or let go of a row (its index), open the card of kept paths, and on it
    // let go of or show a kept path (its position on the list).
    KeepItem = 32, ShowKept = 33, UnkeepPath = 34, RevealKept = 35,
    CompareMenu = 36, CompareWith = 37, KeepHistory = 38, ForgetHistory = 39,
    // A category page's tools: select all, its order and search, what the age filter counts.
    SelectAll = 40, SortPage = 41, SearchPage = 42, ClearSearch = 43, SelectOlder = 44,
};

// AgeMenu: the choices of ages that drop down below the control that opened it; CompareMenu
// likewise the scans a category's change may be counted from. RowMenu: what can be done with one
// row, at the pointer or below the row. Kept: the card of kept paths.
enum class Overlay : int { None = 0, Dialog = 1, About = 2, Settings = 3, AgeMenu = 4, RowMenu = 5, Kept = 6, CompareMenu = 7 };

// The page that m_selection names: empty for the overview, this for the manual list, else a category id.
constexpr char kManualPage[] = "__manual__";

// The ids of dialog buttons, which their DialogButton targets carry as index.
namespace dialog_button {
constexpr int kDismiss = 0;
constexpr int kConfirmDelete = 1;
constexpr int kShowManualList = 3;
constexpr int kCopyPath = 4; // copies the path the dialog names and leaves it open
constexpr int kForgetHistory = 5; // deletes the history of scans and goes back to the settings
constexpr int kBackToSettings = 6;
} // namespace dialog_button

// Indices of the settings card's choices, carried by SettingsTheme and SettingsLang targets.
namespace choice {

struct Theme {
    int index;
    const char* label; // translation key
    const char* value; // the theme setting
};
constexpr Theme kThemes[] = {{100, "Automatic", "auto"}, {101, "Light", "light"}, {102, "Dark", "dark"}};

// "Automatic" follows the desktop; language j of I18n::available() is kFirstLanguage + j.
constexpr int kLanguageAuto = 200;
constexpr int kFirstLanguage = 201;

} // namespace choice

// How long items have been left alone, as the window offers it: the ages in days, which
// SelectUntouched and OlderThan targets carry as index. The overview's filter also offers every
// age. The menu's control carries which menu it opens.
namespace ages {
constexpr int kChoices[] = {30, 90, 180, 365};
constexpr int kEveryAge = -1;
constexpr int kSelectMenu = 0; // a category page's: selects what was untouched for so long
constexpr int kFilterMenu = 1; // the overview's: counts only what is older
} // namespace ages

// One kind of button: as wide as its label plus `padding`, `height` high, corners of `radius`.
struct ButtonShape {
    float padding;
    float height;
    double radius;
};

// Fixed sizes of the frame, in pixels. Pages place their smaller parts relative to these.
namespace layout {

// Regions: the toolbar on top, the footer at the bottom, between them the sidebar (a share of the
// width, at most a maximum) and the content.
constexpr float kToolbarHeight = 46;
constexpr float kFooterHeight = 74;
constexpr float kSidebarShare = 0.34f;
constexpr float kSidebarMaxWidth = 268;

// Toolbar: buttons from the right edge leftwards, this far from it and from each other.
constexpr float kToolbarEdge = 13.2f;
constexpr float kToolbarButtonTop = 8;
constexpr float kButtonGap = 8;

// Sidebar rows: inset from the sidebar's left edge, width = sidebar width - kSidebarRowRoom.
constexpr float kSidebarTop = 8;
constexpr float kSidebarRowInset = 8;
constexpr float kSidebarRowRoom = 20;
constexpr float kSidebarRowHeight = 46;
// A row's title and the line below it, the boxes they are centred in apart enough for the taller
// lines of Chinese, Japanese and Korean.
constexpr float kSidebarTitleTop = 5;
constexpr float kSidebarLineTop = 24;
// A title or line that wraps makes its row taller by a line of its own.
constexpr float kSidebarTitlePitch = 18;
constexpr float kSidebarLinePitch = 15;
constexpr float kSidebarFixedRowStep = 50; // Overview and "Remove manually" rows
constexpr float kGroupHeaderHeight = 26;
constexpr float kGroupGap = 6;
constexpr float kSidebarBottom = 10; // below the last row

// Pages: cards and lists start kPageMargin inside the content region and are
// (content width - kPageWidthRoom) wide, leaving room for the scroll indicator.
constexpr float kPageMargin = 22;
constexpr float kPageWidthRoom = 50;
// On wide windows the pages keep a width that reads well, centred in the content region.
constexpr float kPageMaxWidth = 1040;

// Overview: the hero card, the donut card below it and the biggest consumers below that.
constexpr float kHeroHeight = 128;
constexpr float kDonutCardTop = 148; // below the hero's top
constexpr float kDonutCardHeight = 268;
constexpr float kConsumersTop = 288; // below the donut card's top
constexpr float kDonutInset = 24;    // the ring's left edge inside the card
constexpr float kDonutMaxDiameter = 220;
constexpr float kDonutLabelRoom = 72; // beside the ring for labels that do not fit their slice
constexpr float kLegendMaxWidth = 420; // keeps a group's name near its figures
constexpr int kBiggestConsumers = 8;
// The card of places a Flatpak cannot see, below the biggest consumers (or the empty page's text).
constexpr float kCardGap = 20;
constexpr float kEmptyUnseenTop = 110; // below the empty page's glyph centre
constexpr float kUnseenHeadingRoom = 48;
constexpr float kUnseenLinePitch = 20;
constexpr float kUnseenGap = 10;
// The filter by age sits in a row of its own above the hero.
constexpr float kFilterRowHeight = 30;
constexpr float kFilterRowStep = 42; // from the row's top to the hero's

// List pages: a fixed header, then rows that scroll below kListTop (from the header's top).
constexpr float kListTop = 70;
// A header's subtitle wraps to at most two lines beside the buttons; where the buttons take a row
// of their own below the texts, to three. The list moves down by what the header grows.
constexpr int kSubtitleMaxLines = 2;
constexpr float kSubtitleLinePitch = 18;
// The most a header grows: three lines and the buttons' row, then a place's note (its level's
// reason in up to two lines and the box with the tool's command), a second row of buttons and the
// tools below it (the search, the order, what the search hides, the legend in two lines, the age
// filter's line).
constexpr float kListTopGrowth = 80 + 130 + 250;
constexpr float kItemRowHeight = 96;
// Below a category page's header: the row of its search field and order, and a line of its legend.
constexpr float kPageToolsRow = 40;
constexpr float kLegendLine = 26;
constexpr float kLinkMark = 11; // the mark of an entry holding hard-linked files, beside its size
constexpr float kItemRowPitch = 104;
// A row's Keep button, at the end of its last line while the pointer or the keyboard is on the row.
constexpr ButtonShape kKeepButton{22, 24, 7};
constexpr float kKeepButtonTop = 64; // below the row's top, moved down by the reasons' lines
// The reasons for a project hit's level, a line each below its path.
constexpr int kEvidenceLines = 2;
constexpr float kEvidenceLinePitch = 16;
// A manual-list card: name, path and the reason's pill, with the card's margin below the pill.
constexpr float kManualRowHeight = 76;
constexpr float kManualRowPitch = 84;

// Footer: the delete button keeps kPageMargin from the right edge.
constexpr ButtonShape kDeleteButton{40, 36, 9};

// Buttons.
constexpr ButtonShape kStandardButton{26, 30, 8};
constexpr ButtonShape kChoiceButton{28, 30, 8};
constexpr ButtonShape kRowButton{30, 30, 8};
constexpr ButtonShape kDialogButton{34, 34, 9};
constexpr ButtonShape kCloseButton{34, 32, 9};

// Overlays: cards centred in the window, at most (window width - kCardRoom) wide.
constexpr float kCardRoom = 60;
constexpr float kDialogMaxWidth = 460;
constexpr float kDialogBaseHeight = 150; // plus kDialogLineHeight per line of the message
constexpr float kDialogLineHeight = 20;
constexpr float kDialogButtonBottom = 48; // the buttons' top above the card's bottom
constexpr float kDialogButtonGap = 10;
// The confirmation's list of what goes and what stays: two lines an item, scrolled within at
// most kDialogListMaxView pixels (less where the window is short).
constexpr float kDialogListMaxWidth = 620;
constexpr float kDialogItemPitch = 44;
constexpr float kDialogHeadingPitch = 30;
constexpr float kDialogListMaxView = 286; // six items and a half, which says there are more
constexpr float kDialogListMinView = 88; // two items, however short the window
constexpr float kSettingsMaxWidth = 470;
constexpr float kSettingsBaseHeight = 332; // plus kLanguageRowPitch per row of languages
constexpr float kSettingsSnapBaseHeight = 350;
constexpr float kSettingsCloseRoom = 76;
constexpr float kLanguageRowPitch = 26;
constexpr float kSettingsCloseBottom = 44;
// The history of scans: a column beside the rest of the settings, or a part below the languages.
constexpr float kHistoryColumnWidth = 300;
constexpr float kHistoryGap = 24;
constexpr float kAboutMaxWidth = 440;
constexpr float kAboutHeight = 296;
constexpr float kAboutSnapHeight = 316;
constexpr float kAboutAuthorLine = 22; // taller by this where the author is not the maker
constexpr float kAboutCloseBottom = 46;
// The age menu: rows of choices in a card just below the control that opened it.
constexpr float kMenuRowHeight = 30;
constexpr float kMenuPadding = 6;
constexpr float kMenuGap = 4; // between the control and the card
// The card of kept paths: a row a path, with its size below it and its two buttons beside it.
constexpr float kKeptMaxWidth = 600;
constexpr float kKeptRowPitch = 46;

} // namespace layout
