// Controls, forms and the application object.
//
// Every control holds a Qt widget, its peer, and deletes it. Geometry is in pixels of the parent's
// client area and is applied with setGeometry (no Qt layouts). Visible and Enabled are the
// control's own flags. Program classes derive from these classes, never from Qt's.
//
// Align: the visible alTop controls, then alBottom, alLeft and alRight (each kind in the order the
// controls were placed in the parent) take strips of the parent's client rectangle (a panel's is
// inset by its bevel, a group box's by its caption), alClient ones the rest; hidden controls take
// none. The pass runs at once when the parent's size or a child's Align, Visible, Width or Height
// changes, on hidden forms too; an unchanged parent size does nothing. A pass asked for during a
// paint runs right after the paint.
//
// Handlers: every call from Qt into program code (control and menu events, timers, form events,
// paints, message delivery) passes Invoke. An exception there goes to Application->HandleException
// (a box with the program's title, an error icon, OK and the exception's text with a full stop
// added; an empty text for what is not a std::exception); the handler ends and the program goes
// on. Only Handle(), FindWindow, PostMessage and TThread may be used off the GUI thread.
//
// Forms (in order): Show or ShowModal on a hidden form centres it (poScreenCenter), runs OnShow
// while it is still invisible, shows it, focuses ActiveControl; every paint of the client area
// runs OnPaint. ShowModal (EInvalidOperation on a visible form) sets ModalResult to 0 and runs a
// nested event loop with the other windows blocked; when ModalResult is non-zero after a handler
// of that loop level, OnCloseQuery (false: back to 0, loop on) and OnClose (caNone: the same)
// run, the form hides and ShowModal returns ModalResult. A handler that opens a box and sets
// ModalResult inside it is done before its form closes. The close box and Close() set mrCancel on
// a modal form; on a modeless one they run OnCloseQuery (CanClose preset true), OnClose (Action
// preset caHide) and hide it; for the main form any Action but caNone then terminates the
// application. A raising OnCloseQuery refuses the close; a raising OnClose or OnShow does not stop
// the close or the showing.
//
// Keys: Enter clicks the focused button, else the visible, enabled Default button of the form;
// Esc clicks its visible, enabled Cancel button, else nothing. Tab and Shift+Tab move through the
// usable windowed controls in TabOrder (unset: the order they were placed), parents before their
// children.
//
// Hints "short|long": the short part is a tool tip where ShowHint is in effect (own or, with
// ParentShowHint, the parent's); the long part (or the whole hint) goes to panel 0 of the form's
// AutoHint status bar when the pointer enters a control or a menu item is highlighted; a control
// without a hint empties it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <vector>

#include "vcl/graphics.h"
#include "vcl/messages.h"
#include "vcl/system.h"

class QApplication;
class QEvent;
class QEventLoop;
class QMenuBar;
class QObject;

namespace vcl {

class TForm;
class TWinControl;
class TTimer;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};

class TShiftState {
public:
    TShiftState(unsigned bits = 0) : m_bits(bits) {}
    bool Contains(TShiftStateFlag flag) const { return (m_bits & unsigned(flag)) != 0; }
    unsigned Bits() const { return m_bits; }

private:
    unsigned m_bits;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Form frames; bsNone and bsSingle are also the border styles of memos.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;

// What controls and forms call in the units built on this one, as interfaces those implement: the
// includes run one way (buttons, the status bar and menus include forms.h, never the reverse).

// A button that Enter and Esc click (TButton).
class DialogKeyTarget {
public:
    virtual ~DialogKeyTarget() = default;
    virtual bool Default() const = 0;
    virtual bool Cancel() const = 0;
    virtual void Click() = 0;
};

// Where a form's long hints show (its AutoHint TStatusBar).
class HintDisplay {
public:
    virtual ~HintDisplay() = default;
    virtual void ShowHintText(const QString& text) = 0;
};

// A form's main menu (TMainMenu): the bar above its client area.
class MenuBarSource {
public:
    virtual ~MenuBarSource() = default;
    virtual QMenuBar* MenuBar() const = 0;
};

// A control's popup menu (TPopupMenu): shows at a screen point and clicks the chosen item.
class PopupOpener {
public:
    virtual ~PopupOpener() = default;
    virtual void Popup(int x, int y) = 0;
};

// Runs a handler at the boundary between Qt and program code; false when it raised (the exception
// has then been reported).
bool Invoke(TObject* sender, const std::function<void()>& handler);

QString GetShortHint(const QString& hint);
QString GetLongHint(const QString& hint);

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetLeft(int left) { SetBounds(left, m_top, m_width, m_height); }
    void SetTop(int top) { SetBounds(m_left, top, m_width, m_height); }
    void SetWidth(int width) { SetBounds(m_left, m_top, width, m_height); }
    void SetHeight(int height) { SetBounds(m_left, m_top, m_width, height); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return TRect(m_left, m_top, m_left + m_width, m_top + m_height); }
    virtual int ClientWidth() const { return m_width; }
    virtual int ClientHeight() const { return m_height; }
    virtual void SetClientWidth(int width) { SetWidth(width); }
    virtual void SetClientHeight(int height) { SetHeight(height); }

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled);
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);
    bool ParentShowHint() const { return m_parentShowHint; }
    void SetParentShowHint(bool parent) { m_parentShowHint = parent; }
    // Whether the short hint shows as a tool tip (own setting, or the parent's with ParentShowHint).
    bool HintShown() const;

    TFont* const Font;
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parent);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    // A TPopupMenu.
    PopupOpener* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(PopupOpener* menu) { m_popupMenu = menu; }

    // Repaint and Update paint at once (a caption shows before a blocking call); Invalidate asks
    // for one merged paint later.
    void Repaint();
    void Update() { Repaint(); }
    void Invalidate();
    TPoint ScreenToClient(const TPoint& point) const;
    TPoint ClientToScreen(const TPoint& point) const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;

    // The form the control sits on (itself for a form), or null.
    TForm* ParentForm() const;
    QWidget* Peer() const { return m_peer.data(); }
    static TControl* FromWidget(const QObject* widget);

    // The layer's plumbing: events of the peer (and of the widgets it names as its own).
    virtual bool PeerEvent(QObject* watched, QEvent* event);
    // The control and its parents are visible and enabled (what a user could act on).
    bool CanBeUsed() const;

protected:
    // Subclass constructors make their peer and hand it over; sizes are the original's defaults.
    void SetPeer(QWidget* peer, int width, int height);
    // A further widget whose mouse and hint events count as the control's (a grid's viewport).
    void WatchWidget(QWidget* widget);
    // Called after the bounds changed (peer already moved).
    virtual void BoundsChanged(bool sizeChanged);
    // True where OnClick comes from the widget's own signal (buttons, check boxes).
    virtual bool ClicksFromPeer() const { return false; }
    virtual void ApplyFont();
    virtual void ApplyColor();
    // Sets the bounds without asking the parent for an align pass (the pass itself uses it).
    void SetBoundsRaw(int left, int top, int width, int height);
    void SyncParentFont();
    void ApplyVisibility();
    // The colour a kind of control starts with (edits and lists: clWindow), without applying it.
    void InitColor(TColor color) { m_color = color; }

private:
    friend class TWinControl;
    friend class TForm;
    void OpenPopup(const TPoint& screenPoint);

    QPointer<QWidget> m_peer;
    TWinControl* m_parent = nullptr;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_visible = true;
    bool m_enabled = true;
    TAlign m_align = alNone;
    QString m_hint;
    bool m_showHint = false;
    bool m_parentShowHint = true;
    bool m_parentFont = true;
    bool m_syncingFont = false;
    TColor m_color = clBtnFace;
    bool m_colorSet = false;
    PopupOpener* m_popupMenu = nullptr;
    bool m_leftPressed = false;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return int(m_controls.size()); }
    TControl* Controls(int index) const { return m_controls.at(size_t(index)); }
    // The rectangle aligned controls share, in client coordinates.
    virtual TRect ClientRect() const { return TRect(0, 0, ClientWidth(), ClientHeight()); }
    // The widget children's peers live in.
    virtual QWidget* ClientWidget() const { return Peer(); }
    // The align pass, now (or right after the paint that asks for it).
    void AlignControls();

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }
    void SetFocus();
    bool Focused() const;

protected:
    void BoundsChanged(bool sizeChanged) override;
    void ApplyFont() override;

private:
    friend class TControl;
    friend class TForm;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // The windowed controls below this one in tab order (each followed by its own).
    void AppendTabChain(std::vector<TWinControl*>& chain) const;

    std::vector<TControl*> m_controls;
    int m_tabOrder = -1;
    bool m_aligning = false;
    bool m_alignAgain = false;
};

enum TControlStyle { csOpaque = 1 };

// A control that draws itself on its Canvas in Paint. Each paint first restores the picture of
// the last one and then calls Paint, so a paint that draws nothing keeps what was there.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;

    TCanvas* const Canvas;
    int ControlStyle() const { return m_controlStyle; }
    void SetControlStyle(int style) { m_controlStyle = style; }

    // The layer's plumbing: one paint into the kept picture, which it returns.
    const QImage& PaintPicture();

protected:
    virtual void Paint() {}

private:
    QImage m_picture;
    int m_controlStyle = 0;
};

class TForm : public TWinControl {
public:
    // windowClass: the name FindWindow knows the form by (the form class's name).
    explicit TForm(TComponent* owner, const QString& windowClass = QStringLiteral("TForm"));
    ~TForm() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    int ClientWidth() const override { return m_clientWidth; }
    int ClientHeight() const override { return m_clientHeight; }
    void SetClientWidth(int width) override;
    void SetClientHeight(int height) override;
    void SetBounds(int left, int top, int width, int height) override;
    TRect ClientRect() const override { return TRect(0, 0, m_clientWidth, m_clientHeight); }
    QWidget* ClientWidget() const override;

    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    int BorderIcons() const { return m_borderIcons; }  // TBorderIcon bits
    void SetBorderIcons(int icons);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    // A TMainMenu.
    MenuBarSource* Menu() const { return m_menu; }
    void SetMenu(MenuBarSource* menu);
    TWinControl* ActiveControl() const { return m_activeControl; }
    void SetActiveControl(TWinControl* control);
    TCanvas* const Canvas;
    // Fixed at construction, never reused; readable from any thread.
    HWND Handle() const { return m_handle; }
    QString WindowClass() const { return m_windowClass; }

    void SetVisible(bool visible) override;
    TModalResult ShowModal();
    void Close();
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result);
    bool IsModal() const { return m_modalLoop != nullptr || m_inModal; }
    // How many times ShowModal has begun on this form (the test hooks tell showings apart by it).
    uint64_t ModalShowings() const { return m_modalShowings; }

    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Messages: delivery calls WndProc, which calls Dispatch; a form overrides Dispatch for its
    // numbers and passes the others on, down to DefaultHandler (Result 0, kept for tests).
    virtual void WndProc(TMessage& message);
    virtual void Dispatch(TMessage& message);
    virtual void DefaultHandler(TMessage& message);
    // A synchronous WndProc on the GUI thread.
    LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
    const std::vector<TMessage>& UnhandledMessages() const { return m_unhandled; }

    // The layer's plumbing.
    bool PeerEvent(QObject* watched, QEvent* event) override;
    void DeliverMessage(const TMessage& message);
    void CloseFromFrame();
    bool KeyPressed(int key);
    // Tab and Shift+Tab: the next usable control in tab order.
    bool FocusNext(bool next);
    void ClientResized(int width, int height);
    void PaintClient(QWidget* client);
    HintDisplay* HintBar() const { return m_hintBar; }
    void SetHintBar(HintDisplay* bar) { m_hintBar = bar; }
    // Ends a modal loop whatever the handlers say (tests whose scripts left a form open).
    void ForceEndModal();
    // Ends the modal loop when ModalResult is set and no handler of this loop runs any more.
    void EndModalIfDone();
    // Called once a modal loop runs, with the form (tests answer modal forms through it).
    static void SetModalObserver(std::function<void(TForm*)> observer);
    // How many posted messages were delivered so far (tests).
    static long DeliveredCount();

protected:
    void ApplyColor() override;

private:
    void DoShow();
    void ApplyWindowSize();
    void ApplyFrame();
    bool CloseQuery();
    int MenuBarHeight() const;

    QString m_windowClass;
    HWND m_handle;
    QString m_caption;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    TFormBorderStyle m_borderStyle = bsSizeable;
    int m_borderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition m_position = poDesigned;
    MenuBarSource* m_menu = nullptr;
    TWinControl* m_activeControl = nullptr;
    HintDisplay* m_hintBar = nullptr;
    TModalResult m_modalResult = mrNone;
    QEventLoop* m_modalLoop = nullptr;
    bool m_inModal = false;
    uint64_t m_modalShowings = 0;
    bool m_forceEnd = false;
    int m_modalDepth = 0;
    std::vector<TMessage> m_unhandled;
    QImage m_paintImage;
};

// Creates a component, names it and places it in its parent (null for non-visual components).
template <class T>
T* New(TComponent* owner, TWinControl* parent, const QString& name) {
    T* component = new T(owner);
    component->SetName(name);
    if constexpr (std::is_base_of<TControl, T>::value) {
        if (parent)
            component->SetParent(parent);
    }
    return component;
}

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize() {}
    bool MainFormOnTaskBar = true;
    // reference = new T(Application); the first form made is the main form. All stay hidden.
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        if (!m_mainForm)
            m_mainForm = form;
    }
    TForm* MainForm() const { return m_mainForm; }
    // Shows the main form and handles events until Terminate.
    void Run();
    // Stops every timer, drops every message, ends every loop: nothing reaches a form afterwards.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // The program file's base name.
    QString Title() const { return m_title; }

    // A message box through the dialog hook: MB_OK or MB_OKCANCEL (with MB_ICONERROR), answering
    // IDOK or IDCANCEL (also for Esc and the close box).
    int MessageBox(const QString& text, const QString& caption, unsigned flags);
    // Reports the exception being handled (call inside a catch block).
    void HandleException(TObject* sender);
    // Handles the pending events once (tests).
    void ProcessMessages();

    // The layer's plumbing.
    void AddTimer(TTimer* timer);
    void RemoveTimer(TTimer* timer);
    void AddModal(TForm* form);
    void RemoveModal(TForm* form);
    const std::vector<TForm*>& ModalForms() const { return m_modalForms; }
    void SetTitle(const QString& title) { m_title = title; }

private:
    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
    QString m_title;
    QEventLoop* m_runLoop = nullptr;
    std::vector<TTimer*> m_timers;
    std::vector<TForm*> m_modalForms;
};

extern TApplication* Application;

// A message box with the program's title and OK.
void ShowMessage(const QString& text);

// The application of one run of the program (or of one test): makes the QApplication unless one
// exists, the Application object, and pins style (Fusion), palette and fonts so that pictures
// are the same on every machine. Its end destroys the forms, newest first, without events.
class ApplicationScope {
public:
    ApplicationScope(int& argc, char** argv);
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    QApplication* m_ownApp = nullptr;
    QObject* m_filter = nullptr;
};

}  // namespace vcl
