/*
 * Builds the About form in code. The constructor registers this library's image resources and then
 * lays out a fixed-size dialog. Its caption, logo size, two label positions and the extra Label1
 * depend on a process-wide program choice. SetProgram must be called before a TAboutBox is
 * constructed, because BuildForm reads the choice only once.
 */
#include "about_box.h"

#include "shared_forms.h"

// The logo is drawn at build time into this library's resources; a static library has to ask for
// them to be registered.
static void InitForms11Resources() {
    Q_INIT_RESOURCE(kyforms11_images);
}

namespace forms11 {
namespace {

// Defaults to Main, so a program that never calls SetProgram gets the main program's form.
Program g_program = Program::Main;

}  // namespace

void SetProgram(Program program) {
    g_program = program;
}

Program CurrentProgram() {
    return g_program;
}

// Starts null; nothing here assigns it.
TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* Owner) : TForm(Owner, QStringLiteral("TAboutBox")), Label1(nullptr) {
    InitForms11Resources();
    BuildForm();
}

void TAboutBox::BuildForm() {
    // Read once. A later SetProgram does not change a box that is already built.
    const bool capture = CurrentProgram() == Program::Capture;
    SetCaption(capture ? QStringLiteral("About Brisolent") : QStringLiteral("About Kestrivane"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(294);
    SetClientHeight(214);
    Font->SetName(QStringLiteral("MS Sans Serif"));
    Font->SetHeight(-11);
    Font->SetColor(clBlack);

    Panel1 = New<TPanel>(this, this, QStringLiteral("Panel1"));
    Panel1->SetBounds(7, 7, 277, 158);
    Panel1->SetBevelOuter(bvLowered);
    OKButton = New<TButton>(this, this, QStringLiteral("OKButton"));
    OKButton->SetBounds(118, 175, 64, 33);
    OKButton->SetCaption(QStringLiteral("OK"));
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    ProgramIcon = New<TImage>(this, Panel1, QStringLiteral("ProgramIcon"));
    // The stretched logo is drawn at 150x113 in the capture program and 130x97 otherwise.
    ProgramIcon->SetBounds(8, 8, capture ? 150 : 130, capture ? 113 : 97);
    ProgramIcon->SetStretch(true);
    ProgramIcon->Picture->LoadFromFile(QStringLiteral(":/images/about/kestrivane-logo-100x100.png"));
    ProductName = New<TLabel>(this, Panel1, QStringLiteral("ProductName"));
    ProductName->SetBounds(capture ? 177 : 150, 22, 0, 0);
    ProductName->SetCaption(QStringLiteral("Kestrivane"));
    Version = New<TLabel>(this, Panel1, QStringLiteral("Version"));
    Version->SetBounds(capture ? 177 : 171, capture ? 58 : 39, 0, 0);
    Version->SetCaption(QStringLiteral("Version 1.1"));
    Copyright = New<TLabel>(this, Panel1, QStringLiteral("Copyright"));
    Copyright->SetBounds(40, 134, 0, 0);
    Copyright->SetCaption(QString::fromUtf8("Copyright \u00a9 2011 Quillmarsh"));
    if (capture) {
        Label1 = New<TLabel>(this, Panel1, QStringLiteral("Label1"));
        Label1->SetBounds(163, 40, 0, 0);
        Label1->SetCaption(QStringLiteral("Brisolent"));
    }
    // OK holds the focus when the box opens. Being the default button as well, it answers Enter.
    SetActiveControl(OKButton);
}

}  // namespace forms11
