#include "platform/qt/QtMainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <cmath>

#include "app/CSetDlg.h"
#include "app/ControlColours.h"
#include "app/ControlIds.h"
#include "platform/qt/AppArt.h"
#include "platform/qt/DialogFrame.h"
#include "platform/qt/FileDialogFilter.h"
#include "platform/qt/LinkLabel.h"
#include "platform/qt/PaneFont.h"
#include "platform/qt/QtControls.h"

namespace tavrel {
namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return QMessageBox::NoIcon;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
  }
  return QMessageBox::NoIcon;
}

QString PathFromBytes(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// A file dialog's answer: the path in the file system's own bytes and the
// 0-based entry of the filter list that was chosen.
std::optional<FileChoice> ToFileChoice(const QString& path, const QString& chosenFilter,
                                       const std::vector<std::string>& filters) {
  if (path.isEmpty()) return std::nullopt;
  FileChoice choice{QFile::encodeName(path).toStdString(), 0};
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (QString::fromStdString(filters[i]) == chosenFilter)
      choice.filterIndex = static_cast<int>(i);
  }
  return choice;
}

// A file dialog in a dialog's frame, as the static getters cannot give it.
std::optional<FileChoice> RunFileDialog(QWidget* owner, QFileDialog::AcceptMode mode,
                                        const FileDialogRequest& request) {
  const std::vector<std::string> filters = QtFileFilters(request.filter);
  QFileDialog dialog(owner, TextFromBytes(request.title), PathFromBytes(request.initialName),
                     QString::fromStdString(JoinQtFileFilters(filters)));
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  UseDialogFrame(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToFileChoice(dialog.selectedFiles().front(), dialog.selectedNameFilter(), filters);
}

// The About box closes through its button as well as its close button.
class AboutBoxEvents final : public WindowEvents {
 public:
  explicit AboutBoxEvents(DialogWindow& box) : box_(box) {}
  void OnCommand(int controlId) override {
    if (controlId == ids::kAboutOk) box_.EndDialog(ids::kAboutOk);
  }
  void OnSelectionChange(int) override {}
  void OnTextChange(int) override {}
  void OnEditByUser(int) override {}
  void OnTimer(int) override {}

 private:
  DialogWindow& box_;
};

// The grid is wider than its template by its frame, so that its 17 columns
// fit inside; the text pane beside it moves over by as much, keeping its
// width, or it would cover the last column and its header "0F".
void PlacePaneBesideGrid(QWidget& grid, QWidget& pane) {
  const int gridEnd = grid.geometry().right() + 1;
  if (pane.x() < gridEnd) pane.move(gridEnd, pane.y());
}

// Each line of the text pane stands beside its row of the grid: its font
// takes the grid's row height as its line step, and its first line (empty,
// beside the grid's header) ends where the grid's first row begins; the pane
// ends with the grid. Sixteen rows then fit without a scroll bar.
void AlignPaneWithGrid(QTableWidget& grid, QPlainTextEdit& pane) {
  const int rowHeight = grid.verticalHeader()->defaultSectionSize();
  pane.setFont(FontForLineStep(pane.font(), rowHeight));
  // From the frames and the header's fixed height: the viewports have their
  // places only once the window is shown.
  const int firstRowTop = grid.y() + grid.frameWidth() + grid.horizontalHeader()->height();
  const int textTop = pane.frameWidth() + static_cast<int>(pane.document()->documentMargin());
  const int top = firstRowTop - rowHeight - textTop;
  const int bottom = grid.geometry().bottom();
  pane.setGeometry(pane.x(), top, pane.width(), bottom - top + 1);
}

}  // namespace

QtMainWindow::QtMainWindow()
    : window_(std::make_unique<QtDialog>(MainDialogTemplate(),
                                         DialogLook{kDialogFace, &ColourOfControl})) {
  window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint);
  window_->setWindowIcon(ApplicationIcon());
  QWidget* grid = window_->Control(ids::kHexGrid);
  QWidget* pane = window_->Control(ids::kTextPane);
  if (grid != nullptr && pane != nullptr) PlacePaneBesideGrid(*grid, *pane);
  // The web link is never shown in this program, but it works as a link.
  if (auto* link = qobject_cast<QLabel*>(window_->Control(ids::kLink))) {
    link->setCursor(PointingHandCursor());
    link_ = new LinkLabel(*link, *MainDialogTemplate().Find(ids::kLink), [this] {
      if (sink_ != nullptr) sink_->OnCommand(ids::kLink);
    });
  }
}

QtMainWindow::~QtMainWindow() {
  sink_ = nullptr;
  timers_.clear();
}

void QtMainWindow::SetEventSink(WindowEvents* sink) {
  sink_ = sink;
  window_->SetEventSink(sink);
}

QTableWidget* QtMainWindow::Grid(int id) const {
  return qobject_cast<QTableWidget*>(window_->Control(id));
}

void QtMainWindow::ListSetFullRowSelect(int id) {
  if (QTableWidget* grid = Grid(id)) grid->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void QtMainWindow::ListScaleFont(int id, double heightFactor, double /*widthFactor*/) {
  QTableWidget* grid = Grid(id);
  if (!grid) return;
  // The font's height in pixels, scaled and truncated; Qt fonts have no width
  // of their own to scale (the toolkit's default width of 0 stays 0).
  QFont font = grid->font();
  const int pixels =
      font.pixelSize() > 0
          ? font.pixelSize()
          : static_cast<int>(std::lround(font.pointSizeF() * grid->logicalDpiY() / 72.0));
  font.setPixelSize(std::max(1, static_cast<int>(pixels * heightFactor)));
  grid->setFont(font);
  grid->horizontalHeader()->setFont(font);
  FitHexGridToFont(*grid);
  if (auto* pane = qobject_cast<QPlainTextEdit*>(window_->Control(ids::kTextPane));
      pane != nullptr && id == ids::kHexGrid) {
    AlignPaneWithGrid(*grid, *pane);
  }
}

void QtMainWindow::ListInsertColumn(int id, int index, const std::string& header, int widthPixels) {
  QTableWidget* grid = Grid(id);
  if (!grid) return;
  grid->insertColumn(index);
  auto* item = new QTableWidgetItem(TextFromBytes(header));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->setHorizontalHeaderItem(index, item);
  grid->setColumnWidth(index, widthPixels);
}

void QtMainWindow::ListInsertRow(int id, int index, const std::string& firstCell) {
  QTableWidget* grid = Grid(id);
  if (!grid) return;
  grid->insertRow(index);
  ListSetCell(id, index, 0, firstCell);
}

void QtMainWindow::ListSetCell(int id, int row, int column, const std::string& text) {
  QTableWidget* grid = Grid(id);
  if (!grid || row < 0 || row >= grid->rowCount() || column < 0 || column >= grid->columnCount()) {
    return;
  }
  if (QTableWidgetItem* item = grid->item(row, column)) {
    item->setText(TextFromBytes(text));
    return;
  }
  auto* item = new QTableWidgetItem(TextFromBytes(text));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->setItem(row, column, item);
}

std::string QtMainWindow::ListCellText(int id, int row, int column) const {
  const QTableWidget* grid = Grid(id);
  const QTableWidgetItem* item = grid ? grid->item(row, column) : nullptr;
  return item ? BytesFromText(item->text()) : std::string();
}

void QtMainWindow::RepaintNow(int id) {
  QWidget* control = window_->Control(id);
  if (!control) return;
  // Repainting the window's area beneath the control paints the background
  // first and the control on top: a transparent status line then shows no
  // remains of a longer earlier text.
  window_->repaint(control->geometry());
}

void QtMainWindow::StartTimer(int timerId, int periodMs) {
  std::unique_ptr<QTimer>& timer = timers_[timerId];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, window_.get(), [this, timerId] {
      if (sink_ != nullptr) sink_->OnTimer(timerId);
    });
  }
  // Starting a running timer again restarts it with the new period.
  timer->start(periodMs);
}

void QtMainWindow::StopTimer(int timerId) {
  auto found = timers_.find(timerId);
  if (found != timers_.end()) found->second->stop();
}

QWidget* QtMainWindow::BoxOwner() const {
  return window_->isVisible() ? window_.get() : nullptr;
}

QString QtMainWindow::BoxTitle(const std::string& caption) const {
  // A box that names no title of its own carries its window's, as the
  // desktop's message boxes do: the operator sees which program asks.
  return caption.empty() ? window_->windowTitle() : TextFromBytes(caption);
}

void QtMainWindow::MessageBox(const std::string& text, const std::string& caption,
                              MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), BoxTitle(caption), TextFromBytes(text), QMessageBox::Ok,
                  BoxOwner());
  box.setTextFormat(Qt::PlainText);
  UseDialogFrame(box);
  box.exec();
}

bool QtMainWindow::AskYesNo(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, BoxTitle(caption), TextFromBytes(text),
                  QMessageBox::Yes | QMessageBox::No, BoxOwner());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  UseDialogFrame(box);
  return box.exec() == QMessageBox::Yes;
}

std::optional<FileChoice> QtMainWindow::OpenFileDialog(const FileDialogRequest& request) {
  return RunFileDialog(BoxOwner(), QFileDialog::AcceptOpen, request);
}

std::optional<FileChoice> QtMainWindow::SaveFileDialog(const FileDialogRequest& request) {
  // Qt's save dialog asks before it overwrites an existing file.
  return RunFileDialog(BoxOwner(), QFileDialog::AcceptSave, request);
}

std::unique_ptr<QtDialog> QtMainWindow::OpenSettingsWindow(CSetDlg& dialog) {
  auto settings = std::make_unique<QtDialog>(SettingsDialogTemplate(), DialogLook{}, window_.get());
  dialog.Attach(*settings);
  if (dialog.OnInitDialog()) settings->FocusDefaultButton();
  return settings;
}

void QtMainWindow::RunSettingsDialog(CSetDlg& dialog) {
  std::unique_ptr<QtDialog> settings = OpenSettingsWindow(dialog);
  settings->exec();
  settings->SetEventSink(nullptr);
}

std::unique_ptr<QtDialog> QtMainWindow::OpenAboutBox(const std::string& notice) {
  auto about = std::make_unique<QtDialog>(AboutDialogTemplate(), DialogLook{}, window_.get());
  if (auto* icon = qobject_cast<QLabel*>(about->Control(ids::kAboutIcon))) {
    icon->setPixmap(ApplicationPixmap(32));
  }
  about->SetText(ids::kAboutNotice, notice);
  about->FocusDefaultButton();
  return about;
}

void QtMainWindow::RunAboutBox(const std::string& notice) {
  std::unique_ptr<QtDialog> about = OpenAboutBox(notice);
  AboutBoxEvents events(*about);
  about->SetEventSink(&events);
  about->exec();
  about->SetEventSink(nullptr);
}

void QtMainWindow::AddAboutItem(const std::string& text) {
  window_->AddContextMenuItem(TextFromBytes(text), [this] {
    if (sink_ != nullptr) sink_->OnCommand(ids::kAboutCommand);
  });
}

Rgb QtMainWindow::HighlightColour() const {
  const QColor colour = window_->palette().color(QPalette::Highlight);
  return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
          static_cast<std::uint8_t>(colour.blue())};
}

void QtMainWindow::ShowAsLink(int id, const LinkLook& look) {
  if (id == ids::kLink && link_ != nullptr) link_->SetLook(look);
}

void QtMainWindow::Beep() {
  QApplication::beep();
}

int QtMainWindow::RunModal() {
  return window_->exec();
}

}  // namespace tavrel
