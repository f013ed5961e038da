// The Qt widgets behind the forms and graphic controls, and the filter that hands a peer's events
// to its control.
#pragma once

#include <QPointer>
#include <QWidget>

class QMenuBar;

namespace vcl {

class TForm;
class TGraphicControl;

class PeerFilter : public QObject {
public:
    static PeerFilter& Instance();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A form's client area: paints the background and runs OnPaint.
class ClientArea : public QWidget {
public:
    ClientArea(TForm* form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TForm* m_form;
};

// A form's window: the menu bar on top, the client area below it. Takes the form's messages, its
// close box and its Enter and Esc keys.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form);
    QWidget* Client() const { return m_client; }
    void SetMenuBar(QMenuBar* bar);
    void SetMenuBarHeight(int height) { m_menuBarHeight = height; }
    void PlaceChildren();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    TForm* m_form;
    ClientArea* m_client;
    QPointer<QMenuBar> m_menuBar;
    int m_menuBarHeight = 0;
};

class GraphicWidget : public QWidget {
public:
    explicit GraphicWidget(TGraphicControl* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGraphicControl* m_control;
};

}  // namespace vcl
