// The About box of the 2.0 programs: product name, logo, version and the maker's notice line,
// with a Close button that hides it. One class for both programs; the program picks its form.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kyapp {

enum class AboutProgram { Kestrivane, Brisolent };

// What differs between the two programs' forms.
struct AboutForm {
    const char* windowTitle;
    const char* productName;
    const char* logoResource;
    QSize initialSize;
    QRect versionGeometry;
    QRect buttonGeometry;
    QRect layoutGeometry;
};

const AboutForm& AboutFormOf(AboutProgram program);

class About : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kVersion = "2.0.0.5";
    static constexpr const char* kNotice = "\u00a9 Quillmarsh. All rights reserved.";

    explicit About(QWidget* parent, AboutProgram program = AboutProgram::Kestrivane);
    ~About() override;

    struct Form {
        QLabel* image = nullptr;
        QLabel* version = nullptr;
        QPushButton* pushButton = nullptr;
        QWidget* layoutWidget = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QLabel* version_2 = nullptr;
        QLabel* version_3 = nullptr;
    };
    const Form& GetForm() const { return *m_form; }

private:
    void BuildForm(const AboutForm& form);

    Form* m_form;
};

}  // namespace kyapp
