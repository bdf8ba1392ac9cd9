/*
 * Shows the plugins in a grid and lets the user change their button labels. FillGrid copies
 * number, label and path from the plugin module, and a double click, Enter or a numeric key leads
 * to EditSelected, which runs the on-screen keyboard, writes an accepted label back and fills the
 * grid again. Scrolling has two routes, dragging the list and dragging the thumb; the event filter
 * passes the mouse events of both to the handlers. They share FDragY as anchor, while
 * FGridDragging and FThumbDragging tell which drag is active.
 */
#include "app/PluginEditUnit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/MainForm.h"
#include "app/PluginsDM.h"
#include "app/VirtualKeyboardUnit.h"
#include "core/LanguageDM.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

namespace {

// These helpers give fixed fallbacks, so the dialog can be laid out before ViewProperties exists.
int GapOf() { return ViewProperties ? ViewProperties->Gap : 6; }
int FieldOf() { return ViewProperties ? ViewProperties->FieldHeight : 30; }
QFont DialogFont() { return ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11); }

// The keyboard of the program on a text, over the main window.
bool RunKeyboard(QWidget* owner, std::string& text, const QString& firstKey) {
  // The keyboard works on a copy, so a cancelled edit leaves the caller's text untouched.
  std::string edited = text;
  TVirtualKeyboardFrm keyboard(owner, &edited);
  if (!firstKey.isEmpty()) {
    // The form's own OnShow is kept and called first; replacing it outright would lose whatever it
    // sets up.
    auto show = keyboard.OnShow;
    keyboard.OnShow = [&keyboard, show, firstKey] {
      if (show) show();
      // Typed into the edit once it has the focus, replacing the selection.
      QTimer::singleShot(0, &keyboard, [&keyboard, firstKey] {
        // The event carries only the text, with key code 0. The references to keyboard hold
        // because ShowModal runs inside this function, and the timer is bound to the form and ends
        // with it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, firstKey);
        QCoreApplication::sendEvent(keyboard.CommonEdit, &press);
      });
    };
  }
  if (keyboard.ShowModal() != mrOk) return false;
  text = edited;
  return true;
}

}  // namespace

TPluginEditFrm::TPluginEditFrm(QWidget* owner, TPlugins* plugins)
    : TDialogForm("TPluginEditFrm", owner), FPlugins(plugins) {
  SetName("PluginEditFrm");
  TopPanel = new TLabelPanel("TopPanel", this);
  sgList = new TStringGrid("sgList", this);
  sgList->SetColCount(3);
  sgList->FixedCols = 1;
  sgList->FixedRows = 1;
  // The grid paints nothing by itself; each cell goes through DrawListGridCell below.
  sgList->DefaultDrawing = false;
  sgList->GridLineWidth = 0;
  VScrollBar = new TShape("VScrollBar", this);
  VScrollShape = new TSoftButton("VScrollShape", this);
  btOk = new TSoftButton("btOk", this);
  TopPanel->SetCaption(TLangModule::Translate("Button Labels Editor"));
  btOk->SetCaption(TLangModule::Translate("Ok"));
  BindTitleDrag(TopPanel);

  // The right and bottom edges are built from width and height because QRect::right() is one less
  // than left + width: left 10 and width 5 must give 15, not 14.
  sgList->OnDrawCell = [](TStringGrid* g, QPainter& canvas, int col, int row, const QRect& r, TGridDrawState state) {
    DrawListGridCell(g, canvas, col, row, TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                     state);
  };
  sgList->OnDblClick = [this](TStringGrid*) { sgListDblClick(); };
  sgList->OnKeyPress = [this](TStringGrid*, int& key, const QString& text) { sgListKeyPress(key, text); };
  sgList->OnTopLeftChanged = [this](TStringGrid*) { sgListTopLeftChanged(); };
  sgList->installEventFilter(this);
  VScrollShape->installEventFilter(this);
  btOk->OnMouseDown = [this](TSoftButton*) { btOkMouseDown(); };
  OnFormPaint = [this](QPainter& p) { ApplyDialogStyle(this, p, Dragging()); };
  // Escape (and Ctrl+Break) end the editor; Enter ends it unless the list
  // takes it to edit a caption.
  OnKeyDown = [this](int key, Qt::KeyboardModifiers, const QString&) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape || key == Qt::Key_Cancel || (enter && !sgList->hasFocus())) {
      CloseWith(mrOk);
      return true;
    }
    return false;
  };
  // Replaceable like a callback. The keyboard is placed over the main window if there is one, else
  // over this dialog's owner.
  EditText = [this](std::string& text, const QString& firstKey) {
    return RunKeyboard(MainFrm ? static_cast<QWidget*>(MainFrm) : Owner(), text, firstKey);
  };

  FillGrid();
  ArrangeControls();
  UpdateScrollBar();
}

// A module handed to the constructor wins; otherwise the program's own is looked up at each call,
// and the result may be null.
TPlugins* TPluginEditFrm::Module() const { return FPlugins ? FPlugins : GetPlugins(); }

void TPluginEditFrm::FillGrid() {
  TPlugins* p = Module();
  const int count = p ? p->GetCount() : 0;
  // Row 0 is the header and plugin i stands in row i + 1. At least one row is kept below the
  // header, and without plugins it stays blank.
  sgList->SetRowCount(std::max(2, count + 1));
  sgList->SetColCount(3);
  sgList->SetCell(0, 0, " " + TLangModule::Translate("No"));
  sgList->SetCell(1, 0, " " + TLangModule::Translate("Button Label"));
  sgList->SetCell(2, 0, " " + TLangModule::Translate("Plugin"));
  // Blanks the first data row, so no old label or path remains when the list has become empty;
  // with plugins the loop fills it again.
  sgList->SetCell(1, 1, "");
  sgList->SetCell(2, 1, "");
  if (count == 0) sgList->SetCell(0, 1, "");
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, " %i", i + 1);
    sgList->SetCell(0, i + 1, number);
    sgList->SetCell(1, i + 1, p->GetCaption(i));
    sgList->SetCell(2, i + 1, p->GetPath(i));
  }
  sgList->update();
}

void TPluginEditFrm::ArrangeControls() {
  const int G = GapOf(), F = FieldOf();
  const QFont font = DialogFont();
  setFont(font);
  sgList->setFont(font);
  const int a = TextWidth(font, "HHHH");
  const int b = TextWidth(font, std::string(20, 'H'));
  const int c = TextWidth(font, std::string(40, 'H'));
  // The columns are 4, 20 and 40 capital H wide. The last one then takes what the grid really
  // leaves, never less than 0.
  const int width = a + b + c + 2 * G;
  resize(width, 6 * F + 4 * G);
  SetBounds(TopPanel, GetDialogCellRect(1, width, 1, 1, 0));
  // LayoutListGrid receives the row counter by pointer, and the Ok button is placed with the value
  // it leaves, so the grid must be laid out first.
  int row = 2;
  const TRect grid = LayoutListGrid(sgList, &row, 4, width);
  SetBounds(sgList, grid);
  sgList->SetColWidth(0, a);
  sgList->SetColWidth(1, b);
  sgList->SetColWidth(2, std::max(0, grid.Width() - a - b));
  SetBounds(btOk, GetDialogCellRectOffset(grid.Bottom, row, width, 1, 1, 0));
}

// An empty track or thumb rectangle hides its control. Call this after the row count, the top row
// or the geometry has changed.
void TPluginEditFrm::UpdateScrollBar() {
  const TRect track = GetGridScrollTrackRect(sgList);
  const TRect thumb = GetGridScrollThumbRect(sgList);
  VScrollBar->setVisible(!track.IsEmpty());
  VScrollShape->setVisible(!thumb.IsEmpty());
  SetBounds(VScrollBar, track);
  SetBounds(VScrollShape, thumb);
}

// Turns grid coordinates into plugin ones: with one fixed row, grid row 3 is plugin 2. The header
// gives -1, which EditSelected refuses.
int TPluginEditFrm::GetSelectedRow() const { return sgList->Row() - sgList->FixedRows; }
int TPluginEditFrm::GetSelectedColumn() const { return sgList->Col() - sgList->FixedCols; }

void TPluginEditFrm::EditSelected(const QString& firstKey) {
  if (GetSelectedRow() < 0 || GetSelectedColumn() < 0) return;
  FIgnoreMouseDown = true;
  // Only the caption column is edited.
  if (GetSelectedColumn() != 0) return;
  const int index = GetSelectedRow();
  TPlugins* p = Module();
  std::string text = p ? p->GetCaption(index) : std::string();
  RunHidden(this, [&] {
    // The label is written only if the keyboard was accepted and a module exists.
    if (EditText && EditText(text, firstKey) && p) p->SetCaption(index, text);
  });
  update();
  // Read back from the module, so the grid shows what was really stored and not what was typed.
  FillGrid();
}

void TPluginEditFrm::sgListDblClick() { EditSelected(); }

// Setting key to 0 tells the grid that the key is used up. Enter opens the label as it is; digits,
// minus, point and comma open it with that character as first input.
void TPluginEditFrm::sgListKeyPress(int& key, const QString& text) {
  if (key == '\r' || key == '\n') {
    key = 0;
    EditSelected();
    return;
  }
  if ((key >= '0' && key <= '9') || key == '-' || key == '.' || key == ',') {
    // The key lands in the keyboard that opens: the numeric pad's decimal
    // key types the point for both '.' and ','.
    const QString first = key == ',' ? QString(".") : text.left(1);
    key = 0;
    EditSelected(first);
  }
}

void TPluginEditFrm::sgListMouseDown(int y) {
  // Drops one press after an edit request, so that it does not begin a drag, and then clears the
  // flag.
  if (FIgnoreMouseDown) {
    FIgnoreMouseDown = false;
    return;
  }
  FDragY = y;
  FGridDragging = true;
}

// Scrolls one row per event once the pointer is more than 10 pixels from the anchor, which then
// moves along. From 100, a move to 90 does nothing and one to 89 goes one row up.
void TPluginEditFrm::sgListMouseMove(int y) {
  if (!FGridDragging) return;
  if (y < FDragY - 10) {
    FDragY = y;
    if (sgList->TopRow() > sgList->FixedRows) sgList->SetTopRow(sgList->TopRow() - 1);
  } else if (y > FDragY + 10) {
    FDragY = y;
    // Stops when the last row is in view, so dragging leaves no empty space below the list.
    if (sgList->TopRow() + sgList->VisibleRowCount() < sgList->RowCount()) sgList->SetTopRow(sgList->TopRow() + 1);
  }
}

void TPluginEditFrm::sgListMouseUp() { FGridDragging = false; }

void TPluginEditFrm::sgListTopLeftChanged() {
  // While the thumb is dragged its place follows the pointer; recomputing it from the top row
  // would make it jump between row positions.
  if (!FThumbDragging) UpdateScrollBar();
}

void TPluginEditFrm::VScrollShapeMouseDown(int y) {
  FDragY = y;
  FThumbDragging = true;
}

void TPluginEditFrm::VScrollShapeMouseMove(int y) {
  if (!FThumbDragging) return;
  const int G = GapOf();
  const QRect g = sgList->geometry();
  const int span = g.height() - 3 * G;
  // y is measured within the thumb, so adding its distance from the grab point keeps that point
  // under the pointer. FDragY must not be updated here, because the thumb itself moves.
  const int top = std::clamp(VScrollShape->y() + y - FDragY, g.y(), g.y() + std::max(0, span) + 1);
  VScrollShape->move(VScrollShape->x(), top);
  if (span <= 0) return;
  // The number of rows that do not fit: 21 rows with 10 visible and 1 fixed give 10.
  const int hidden = sgList->RowCount() - sgList->VisibleRowCount() - sgList->FixedRows;
  // With 10 hidden rows, a span of 200 and the thumb 100 below the top, the row is 1 + 10 * 100 /
  // 200 = 6. The product is taken in 64 bits so that a long list cannot overflow it.
  const int row = sgList->FixedRows + static_cast<int>(static_cast<int64_t>(hidden) * (top - g.y()) / span);
  // Never outside the fixed rows .. the last top row that still fills the list.
  sgList->SetTopRow(std::clamp(row, sgList->FixedRows, sgList->FixedRows + std::max(0, hidden)));
}

void TPluginEditFrm::VScrollShapeMouseUp() {
  FThumbDragging = false;
  // Puts the thumb at the exact place of the top row reached, now that the updates held back
  // during the drag are allowed again.
  UpdateScrollBar();
}

void TPluginEditFrm::btOkMouseDown() { CloseWith(mrOk); }

// Only watches the mouse: the event still goes to the base class, whose result decides whether it
// travels on to the grid or the thumb. The y passed on is relative to the watched control.
bool TPluginEditFrm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if ((watched == sgList || watched == VScrollShape) &&
      (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)) {
    const auto* me = static_cast<QMouseEvent*>(event);
    const int y = static_cast<int>(me->position().y());
    RunGuarded([&] {
      if (watched == sgList) {
        if (t == QEvent::MouseButtonPress) sgListMouseDown(y);
        else if (t == QEvent::MouseMove) sgListMouseMove(y);
        else sgListMouseUp();
      } else {
        if (t == QEvent::MouseButtonPress) VScrollShapeMouseDown(y);
        else if (t == QEvent::MouseMove) VScrollShapeMouseMove(y);
        else VScrollShapeMouseUp();
      }
    });
  }
  return TDialogForm::eventFilter(watched, event);
}
