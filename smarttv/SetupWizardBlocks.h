#pragma once

#include "core/Display.h"
#include "platform/Clock.h"
#include "ui/Scheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace ui {
class SchemeWatcher;
}

// Pieces both smart-set pairing wizards are built from: the layout with its header, progress bar, step
// panel and error banner; the step heading, panel, illustration and progress views; the address row
// with its check; and the buttons.
namespace smarttv {

// The colours the wizards draw with.
enum class WizardColor { blue, green, orange, red, accent };
QColor wizardColor(WizardColor color, ui::ColorScheme scheme);

// The text styles of the wizards, in pixels as the desktop draws them.
enum class WizardFont { title2, headline, body, callout, caption };
QFont wizardFont(WizardFont style, QFont::Weight weight = QFont::Normal);

// How a wizard's label is coloured; the scheme decides the colour.
enum class WizardTextRole { primary, secondary, red };
// A plain-text label that wraps, in the wizards' colours.
QLabel* makeWizardLabel(const QString& text, WizardFont font, WizardTextRole role, QFont::Weight weight = QFont::Normal);

// The symbol tile at the head of a wizard.
struct WizardHeader {
    QString symbol;
    WizardColor tint = WizardColor::blue;
    bool operator==(const WizardHeader&) const = default;
};

// What a wizard shows for one connection state of its controller.
template <typename Step>
struct WizardLook {
    Step step;
    int progressStep;
    WizardHeader header;
    // The banner's text for a refused, failed or lost connection.
    std::optional<QString> errorText;
    bool operator==(const WizardLook&) const = default;
};

// The address a person typed, when it is one a set can be reached at: at least 4 characters as typed,
// and once trimmed an IPv4 address in dotted-decimal form. Host names, IPv6 addresses, shortened forms
// ("1.2.3") and anything with stray characters are refused (none).
std::optional<QString> checkedSetAddress(const QString& typed);
QString invalidAddressMessage();

// A wizard's own error message: shown after a refused address and cleared a while later. One clear is
// pending at most: a newer refusal starts the wait again, and clearing cancels it.
class WizardErrorText : public QObject {
    Q_OBJECT
public:
    static constexpr platform::Duration clearDelay = std::chrono::seconds(3);

    explicit WizardErrorText(QObject* parent = nullptr);
    ~WizardErrorText() override;

    const QString& text() const { return m_text; }
    void clear();
    void showInvalidAddress();
    bool hasPendingClear() const { return m_pendingClear.isValid(); }

Q_SIGNALS:
    void changed();

private:
    void setText(const QString& text);

    QString m_text;
    platform::TimerHandle m_pendingClear;
};

// One step's heading: a symbol on a round badge, a headline and an explanation.
class FeatureView : public QWidget {
    Q_OBJECT
public:
    FeatureView(const QString& imageName, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    const QString& imageName() const { return m_imageName; }
    QString title() const;
    QString subtitle() const;

private:
    QString m_imageName;
    QLabel* m_title;
    QLabel* m_subtitle;
};

// The card holding one step's views, one under the other.
class SetupPanel : public QWidget {
    Q_OBJECT
public:
    explicit SetupPanel(QWidget* parent = nullptr);
    void addView(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

// An illustration shipped with the application, fitted into a fixed height across the full width.
class SetupArtwork : public QWidget {
    Q_OBJECT
public:
    SetupArtwork(const QString& imageName, double height, QWidget* parent = nullptr);
    const QString& imageName() const { return m_imageName; }
    // Whether the application has a picture by that name.
    static bool hasImage(const QString& imageName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
    double m_height;
};

// The three-segment progress bar: segments up to the current step are lit.
class SetupProgressView : public QWidget {
    Q_OBJECT
public:
    explicit SetupProgressView(int currentStep = 1, QWidget* parent = nullptr);
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step);
    // Whether segment 1, 2 or 3 is drawn in the accent colour.
    bool isLit(int segment) const { return segment <= m_currentStep; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_currentStep;
};

// A small spinning progress indicator (still when animations are off).
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_phase = 0;
};

// The wizards' buttons: filled in the accent colour (prominent) or outlined (bordered), a symbol and a
// title, or while busy a spinner and the busy title.
class WizardButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { prominent, bordered };
    WizardButton(Style style, const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setBusy(bool busy, const QString& busyTitle = QString());
    bool isBusy() const { return m_busy; }
    // What the label reads now.
    QString shownTitle() const { return m_busy ? m_busyTitle : text(); }
    const QString& symbol() const { return m_symbol; }
    void setMinimumLabelWidth(int width);
    void setStretched(bool stretched);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize labelSize() const;
    QColor labelColor() const;
    // The symbol's or spinner's width with its gap to the title.
    int leadingWidth() const;
    int contentLeft() const;
    void placeSpinner();

    Style m_style;
    QString m_symbol;
    QString m_busyTitle;
    bool m_busy = false;
    bool m_hovering = false;
    int m_minimumLabelWidth = 0;
    ProgressSpinner* m_spinner;
};

// A single-line text field in the wizards' rounded style.
QLineEdit* makeWizardField(const QString& placeholder, QWidget* parent = nullptr);

// The find-address step's row: the address field and the Connect button, the step's default (Return in
// the field connects). Both are disabled, and the button spins, while the controller connects; the keys
// that were in the row then come back to the field, to correct the address after a failure.
class AddressRow : public QWidget {
    Q_OBJECT
public:
    explicit AddressRow(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    WizardButton* connectButton() const { return m_button; }
    void setConnecting(bool connecting);

Q_SIGNALS:
    void connectRequested();

private:
    QLineEdit* m_field;
    WizardButton* m_button;
    bool m_connecting = false;
    bool m_hadKeys = false;
};

// A hairline across the full width.
class WizardDivider : public QWidget {
    Q_OBJECT
public:
    explicit WizardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The last step's button, across the full width.
WizardButton* makeFinishButton(QWidget* parent = nullptr);

// The red message under the step; absent while there is no text.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_label;
};

// A wizard's frame: backdrop, header row (symbol tile, title, subtitle), progress bar, the current step's
// panel and the error banner, one under the other in a fixed width. It asks for the height of what it
// shows at the current step; given less, that scrolls.
class SetupWizardLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 780;

    SetupWizardLayout(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    // Adds a step's panel (hidden until shown).
    void addPanel(QWidget* panel);
    // Shows this panel and hides the others; the change animates.
    void showPanel(QWidget* panel);
    QWidget* currentPanel() const { return m_current; }
    void setHeader(const WizardHeader& header);
    const WizardHeader& header() const { return m_header; }
    void setProgressStep(int step);
    void setErrorText(const QString& text);

    SetupProgressView* progressView() const { return m_progress; }
    ErrorBanner* banner() const { return m_banner; }
    // Whether everything fits in the window without scrolling.
    bool contentFits() const;
    // The height everything shown at the current step takes at the frame's width.
    int naturalHeight() const;
    QString title() const;
    QString subtitle() const;
    QSize sizeHint() const override;
    // Gives views added since the scheme's colours.
    void applyScheme();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_backdrop;
    QWidget* m_scroll;
    QWidget* m_content;
    QWidget* m_tile;
    QLabel* m_title;
    QLabel* m_subtitle;
    SetupProgressView* m_progress;
    QVBoxLayout* m_panels;
    QPointer<QWidget> m_current;
    ErrorBanner* m_banner;
    WizardHeader m_header;
    ui::SchemeWatcher* m_schemeWatcher;
};

// What both wizards' views share: the frame, the typed address with the wizard's own message, and the
// Finish button, which makes the set's control the display's control mode. Each wizard builds its steps
// and shows the one its controller's state calls for.
class SmartSetupView : public QWidget {
    Q_OBJECT
public:
    ~SmartSetupView() override;

    QString monitorIP() const;
    void setMonitorIP(const QString& text);
    QString errorText() const { return m_errorText->text(); }
    void showInvalidIPError();
    // The Connect button's action.
    virtual void connect() = 0;
    // The Finish button's action.
    void finishSetup();

    const DisplayPtr& display() const { return m_display; }
    SetupWizardLayout* wizardLayout() const { return m_layout; }
    AddressRow* addressRow() const { return m_addressRow; }
    WizardButton* finishButton() const { return m_finishButton; }

Q_SIGNALS:
    // The pairing is finished and stored: the window may go.
    void setupFinished();

protected:
    SmartSetupView(DisplayPtr display, DisplayType controlMode, const QString& title, const QString& subtitle,
                   const QString& addressPlaceholder, QWidget* parent);

    // Clears the wizard's message, then the typed address as the set is reached at (put back in the field),
    // or none once the refusal shows.
    std::optional<QString> takeTypedAddress();
    // Shows a state: the header, the progress, the step's panel and the banner; the address row waits
    // while connecting.
    void showStep(const WizardHeader& header, int progressStep, QWidget* panel, bool connecting,
                  const QString& bannerText);
    // Follows the controller's state and the wizard's message.
    virtual void refresh() = 0;

private:
    DisplayPtr m_display;
    DisplayType m_controlMode;
    WizardErrorText* m_errorText;
    SetupWizardLayout* m_layout;
    AddressRow* m_addressRow;
    WizardButton* m_finishButton;
};

} // namespace smarttv
