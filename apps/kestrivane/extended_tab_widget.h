// The main window's page container: a dark side bar of large flat page buttons on the left, the
// pages on the right, one shown at a time, and one widget at the foot of the side bar.
#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace kestrivane {

class ExtendedTabWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QStringList pageTitleList READ pageTitleList WRITE setPageTitleList)
    Q_PROPERTY(QString pageTitle READ pageTitle WRITE setPageTitle NOTIFY pageTitleChanged)
    Q_PROPERTY(QStringList pageIconList READ pageIconList WRITE setPageIconList)
    Q_PROPERTY(QIcon pageIcon READ pageIcon WRITE setPageIcon NOTIFY pageIconChanged)

public:
    explicit ExtendedTabWidget(QWidget* parent = nullptr);
    ~ExtendedTabWidget() override;

    // Builds the side bar (page buttons, a stretch, bottomWidget) and the outer layout; called once,
    // before pages are added.
    void SetupSideBar(QWidget* bottomWidget);
    // Shows or hides a page's button; false when the widget is not a page. Falls back to page 0
    // first when the page is the current one.
    bool SetPageVisible(QWidget* page, bool visible);
    int IndexOfPage(QWidget* page) const;

    int currentIndex() const;
    int count() const;
    QWidget* page(int index) const;
    QStringList pageTitleList() const;
    QString pageTitle() const;
    QStringList pageIconList() const;
    QIcon pageIcon() const;
    QStringList accentColors() const { return m_accentColors; }

    QSize sizeHint() const override;

public slots:
    void addPage(QWidget* page, QIcon icon = QIcon(), QString title = QString(),
                 QString accentColor = QStringLiteral("#FFF"));
    void insertPage(int index, QWidget* page, QIcon icon = QIcon(), QString title = QString());
    void removePage(int index);
    void setCurrentIndex(int index);
    void setPageTitleList(QStringList newTitleList);
    void setPageTitle(QString newTitle);
    void setPageTitle(int index, QString title);
    void setPageIconList(QStringList newIconList);
    void setPageIcon(QIcon newIcon);

signals:
    void currentIndexChanged(int index);
    void pageTitleChanged(QString title);
    void pageIconChanged(QIcon icon);

private:
    QAbstractButton* PageButton(int index) const;
    void ShowFirstPage();

    QStringList m_titleList;
    QStringList m_iconList;
    QStackedWidget* m_pages;
    QButtonGroup* m_buttons;
    QHBoxLayout* m_outerLayout;
    QVBoxLayout* m_buttonLayout;
    QWidget* m_sideBar;
    QStringList m_accentColors;
};

}  // namespace kestrivane
