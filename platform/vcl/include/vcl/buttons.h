// Labels, buttons and check boxes.
//
// - TButton: a click copies ModalResult to the form, then runs OnClick.
// - TCheckBox OnClick: user toggles and code changes of Checked.
#pragma once

#include <QString>

#include "vcl/forms.h"

class QLabel;

namespace kywidgets {
class CommandPresses;
}

namespace vcl {

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // On (the default): the label takes the size of its text (a trailing line break adds a line).
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);

protected:
    void ApplyFont() override;
    void ApplyColor() override;

private:
    void Fit();
    QLabel* m_label;
    QString m_caption;
    bool m_autoSize = true;
    TAlignment m_alignment = taLeftJustify;
};

// Enter and Esc on its form click it (see forms.h).
class TButton : public TWinControl, public DialogKeyTarget {
public:
    explicit TButton(TComponent* owner);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool Default() const override { return m_default; }
    void SetDefault(bool isDefault);
    bool Cancel() const override { return m_cancel; }
    void SetCancel(bool isCancel) { m_cancel = isCancel; }
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    // ModalResult to the form, then OnClick.
    void Click() override;
    // For a button whose click changes what it offers (Connect and Disconnect, Start and Stop): from
    // now on a press acts on the caption shown when it was made, and only if that caption is still
    // shown at its release; quick clicks are one gesture that runs one OnClick
    // (widgets/command_presses.h).
    void GuardPresses();

protected:
    bool ClicksFromPeer() const override { return true; }

private:
    QString m_caption;
    bool m_default = false;
    bool m_cancel = false;
    TModalResult m_modalResult = mrNone;
    kywidgets::CommandPresses* m_presses = nullptr;  // owned by the peer
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    QString Caption() const;
    void SetCaption(const QString& caption);
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    bool ClicksFromPeer() const override { return true; }
};

}  // namespace vcl
