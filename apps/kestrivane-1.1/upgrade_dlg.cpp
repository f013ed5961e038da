/*
 * Runs the firmware-upgrade dialog on the GUI thread. FormShow makes a fresh suspended worker and
 * a new image at each showing. Browse loads a file into that image, and Start hands the image to
 * the worker, which reports back by posted messages. Dispatch routes those messages to
 * HandleMessages, which updates the memo, the gauge and the version fields. m_upgrading and the
 * main window's worker flag bracket an upload: StartUpgradeClick sets them, and Finished clears
 * them once, from WM_UPGRADE_DONE or from the close.
 */
#include "upgrade_dlg.h"

#include <memory>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "device/text.h"
#include "form_build.h"
#include "kvan/kvan.h"
#include "main_form.h"

namespace kestrivane11 {

TUpgradeDlg* UpgradeDlg = nullptr;

TUpgradeDlg::TUpgradeDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TUpgradeDlg")) {
    BuildForm();
}

// The worker is deleted first, so it has finished with the image before the image is freed.
TUpgradeDlg::~TUpgradeDlg() {
    DeleteWorker();
    delete image;
}

void TUpgradeDlg::BuildForm() {
    SetCaption(QStringLiteral("Upgrade Device"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(721);
    SetClientHeight(249);
    SetColor(clBtnFace);

    CloseBtn = forms11::AddButton(this, this, "CloseBtn", 616, 215, 75, QStringLiteral("Close"), 0);
    // Close, and Escape through SetCancel, end the form with mrCancel.
    CloseBtn->SetModalResult(mrCancel);
    CloseBtn->SetCancel(true);
    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 705, 201);
    Bevel1->SetShape(bsFrame);
    Gauge1 = New<TGauge>(this, this, QStringLiteral("Gauge1"));
    Gauge1->SetBounds(32, 160, 659, 25);
    Gauge1->SetForeColor(clSkyBlue);
    Gauge1->SetMinValue(0);
    Gauge1->SetMaxValue(100);
    Gauge1->SetProgress(0);
    BrowseFileButton =
        forms11::AddButton(this, this, "BrowseFileButton", 616, 48, 75, QStringLiteral("Browse"), 1);
    FilenameTextEdit = New<TEdit>(this, this, QStringLiteral("FilenameTextEdit"));
    FilenameTextEdit->SetBounds(120, 50, 481, 21);
    // The path names the image Browse loaded, which is what Start uploads: only Browse changes it.
    FilenameTextEdit->SetReadOnly(true);
    FilenameTextEdit->SetTabOrder(2);
    Label1 = forms11::AddLabel(this, this, "Label1", 31, 53, QStringLiteral("Upgrade Image"));
    StartButton = forms11::AddButton(this, this, "StartButton", 616, 79, 75, QStringLiteral("Start"), 3);
    OpenDialog1 = New<TOpenDialog>(this, nullptr, QStringLiteral("OpenDialog1"));
    OpenDialog1->SetTitle(QStringLiteral("Open Image File"));
    OpenDialog1->SetFilter(QStringLiteral("Kestrivane Image File (*.bin)|*.bin|All Files (*.*)|*.*"));
    Memo1 = New<TMemo>(this, this, QStringLiteral("Memo1"));
    Memo1->SetBounds(168, 79, 377, 75);
    Memo1->SetAlignment(taCenter);
    Memo1->SetBorderStyle(bsNone);
    Memo1->SetColor(clMenu);
    Memo1->SetTabOrder(4);
    Memo1->Lines->Add(QString());
    CurrentVersionLabel =
        forms11::AddLabel(this, this, "CurrentVersionLabel", 31, 26, QStringLiteral("Current Version"));
    TextEditCurrentVersion = New<TEdit>(this, this, QStringLiteral("TextEditCurrentVersion"));
    TextEditCurrentVersion->SetBounds(120, 23, 65, 21);
    TextEditCurrentVersion->SetAlignment(taCenter);
    TextEditCurrentVersion->SetEnabled(false);
    TextEditCurrentVersion->SetTabOrder(5);

    // Bindings last: building the form raises no event. (The handler OnClose hides the form's
    // event field of the same name.)
    OnShow = Bind(this, &TUpgradeDlg::FormShow);
    TForm::OnClose = Bind(this, &TUpgradeDlg::OnClose);
    BrowseFileButton->OnClick = Bind(this, &TUpgradeDlg::BrowseFileButtonClick);
    StartButton->OnClick = Bind(this, &TUpgradeDlg::StartUpgradeClick);
    FilenameTextEdit->OnChange = Bind(this, &TUpgradeDlg::FilePathChange);
}

void TUpgradeDlg::Dispatch(TMessage& Message) {
    // All of WM_USER + 1 to + 6 go to HandleMessages, WM_UPGRADE_DONE included.
    if (Message.Msg >= WM_UPGRADE_CLEAR && Message.Msg <= WM_UPGRADE_RESTARTED)
        HandleMessages(Message);
    else
        TForm::Dispatch(Message);
}

void TUpgradeDlg::ShowVersion(int major, int minor) {
    TextEditCurrentVersion->SetText(ToUnicode(FormatString("%i.%i", major, minor)));
}

void TUpgradeDlg::DeleteWorker() {
    delete worker;  // waits for a running worker
    worker = nullptr;
}

void TUpgradeDlg::Finished() {
    // Both WM_UPGRADE_DONE and OnClose end here; the flag makes the main window's worker flag
    // clear only once, and not at all when no upgrade was started.
    if (!m_upgrading)
        return;
    m_upgrading = false;
    if (SDIAppForm)
        SDIAppForm->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, false);
}

bool TUpgradeDlg::LinkShownOpen() const {
    return !SDIAppForm || SDIAppForm->Connected == 1;
}

void TUpgradeDlg::FormShow(TObject*) {
    // Any worker of an earlier showing is waited for and replaced; the new one is created
    // suspended and runs only on Start.
    DeleteWorker();
    worker = new CUpgradeThread(true);
    FilenameTextEdit->SetText(QString());
    StartButton->SetEnabled(false);
    // device is dereferenced here, so SetDevice must be called with a device before the dialog is
    // shown.
    const DeviceIdentification& id = device->GetData()->st001.Image();
    ShowVersion(id.major_version, id.minor_version);
    Gauge1->SetProgress(0);
    Memo1->Lines->Clear();
    delete image;
    // Nulling first means that if the constructor throws, the destructor does not delete the old
    // image a second time.
    image = nullptr;
    image = new FirmwareImage(device->GetProtocol());
}

void TUpgradeDlg::BrowseFileButtonClick(TObject*) {
    // The file dialog offers next the last image that loaded, not one that did not.
    const QString loaded = OpenDialog1->FileName();
    if (!OpenDialog1->Execute())
        return;
    Memo1->Lines->Clear();
    // Emptying the text first makes it change even when the same file is picked again, so
    // FilePathChange runs.
    FilenameTextEdit->SetText(QString());
    FilenameTextEdit->SetText(OpenDialog1->FileName());
    try {
        image->Load(NarrowString(ToUtf16(FilenameTextEdit->Text())));
        Memo1->Lines->Add(ToUnicode("Firmware Version " + image->GetVersionText() + " loaded"));
    } catch (const KyException& e) {
        OpenDialog1->SetFileName(loaded);
        Memo1->Lines->Clear();
        Memo1->Lines->Add(ToUnicode(e.What()));
    }
}

void TUpgradeDlg::FilePathChange(TObject*) {
    // While an upgrade runs Start stays disabled: one worker, started once.
    if (!FilenameTextEdit->Text().isEmpty() && !m_upgrading && LinkShownOpen())
        StartButton->SetEnabled(true);
}

void TUpgradeDlg::StartUpgradeClick(TObject*) {
    if (!LinkShownOpen())
        return;
    // WM_UPGRADE_DONE and WM_UPGRADE_RESTARTED delete the worker, so a later Start needs a new
    // one.
    if (!worker)
        worker = new CUpgradeThread(true);
    StartButton->SetEnabled(false);
    BrowseFileButton->SetEnabled(false);
    CloseBtn->SetEnabled(false);
    Gauge1->SetProgress(0);
    // The worker is the callback's user pointer; WM_UPGRADE_DONE detaches the callback again.
    image->SetProgressCallback(UpgradeProgressCallback, worker);
    m_upgrading = true;
    // The flag is set before Start, so the main window holds back its commands and refresh before
    // the worker first uses the link.
    if (SDIAppForm)
        SDIAppForm->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, true);
    worker->Start();
}

void TUpgradeDlg::OnClose(TObject*, TCloseAction&) {
    // Closing waits for the worker and then gives the main window back the link.
    DeleteWorker();
    Finished();
}

void TUpgradeDlg::HandleMessages(TMessage& Message) {
    switch (Message.Msg) {
        case WM_UPGRADE_CLEAR:
            Memo1->Lines->Clear();
            break;
        case WM_UPGRADE_TEXT: {
            // The unique_ptr takes the heap string the worker posted and frees it when the case
            // ends; a null LParam adds no line.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(Message.LParam));
            if (text)
                Memo1->Lines->Add(ToUnicode(*text));
            break;
        }
        case WM_UPGRADE_PROGRESS:
            // The gauge's range is 0 to 100, the percentage the callback posts.
            Gauge1->SetProgress(static_cast<int>(Message.LParam));
            break;
        case WM_UPGRADE_VERSION: {
            const int major = static_cast<int>(Message.WParam);
            const int minor = static_cast<int>(Message.LParam);
            ShowVersion(major, minor);
            Memo1->Lines->Add(QStringLiteral("Device Upgrade Complete!"));
            Memo1->Lines->Add(ToUnicode(FormatString("Current Device Version: %i.%i", major, minor)));
            if (SDIAppForm)
                SDIAppForm->ShowVersion(major, minor);
            break;
        }
        case WM_UPGRADE_RESTARTED:
            // The version shown was the old firmware's; the new one is read at the next connect.
            TextEditCurrentVersion->SetText(QString());
            Memo1->Lines->Add(QStringLiteral("Device Upgrade Complete!"));
            Memo1->Lines->Add(
                QStringLiteral("The device is restarting: connect again to read its new version."));
            // The device ended the link: the window shows it as lost, once the worker is done.
            DeleteWorker();
            if (SDIAppForm)
                SDIAppForm->OnLinkLost();
            break;
        case WM_UPGRADE_DONE:
            // The callback is detached before the worker is deleted, so the image holds no pointer
            // to a freed worker.
            if (image)
                image->SetProgressCallback(nullptr, nullptr);
            // Start is not re-enabled here; it stays disabled until Browse changes the path and
            // FilePathChange enables it.
            BrowseFileButton->SetEnabled(true);
            CloseBtn->SetEnabled(true);
            DeleteWorker();
            Finished();
            // After the failure's text: a device that is gone shows as a lost link.
            if (Message.WParam != 0 && SDIAppForm)
                SDIAppForm->OnLinkLost();
            break;
        default:
            break;
    }
}

}  // namespace kestrivane11
