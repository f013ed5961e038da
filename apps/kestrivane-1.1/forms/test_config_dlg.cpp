#include "test_config_dlg.h"

namespace forms11 {

TTestConfigDlg* TestConfigDlg = nullptr;

TTestConfigDlg::TTestConfigDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TTestConfigDlg")) {
    SetCaption(QStringLiteral("Test Configuration"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(802);
    SetClientHeight(562);
}

}  // namespace forms11
