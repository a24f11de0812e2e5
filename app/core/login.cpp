/*
 * Builds the player's login dialog with texts in English, simplified or traditional Chinese, and
 * drives the login against a PpiTable. LoginDialog tags each control with its numeric id, and both
 * buttons route through onCommand, which copies the fields into credentials_ on OK. PromptLogin
 * runs a fresh dialog modally and returns what was entered. RunLoginLoop receives the prompt and
 * the error display as functions and repeats until the table accepts or the prompt returns
 * nothing.
 */
#include "login.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ppi_table.h"

namespace kestrel {

namespace {

constexpr LoginDialogTexts kEnglish{"Login Player", "Username:", "Password:", "OK", "Cancel"};
constexpr LoginDialogTexts kSimplified{"登录播放器", "用户名:", "密码:", "确定", "取消"};
constexpr LoginDialogTexts kTraditional{"登入播放器", "使用者名稱:", "密碼:", "確定", "取消"};

// The id goes both into the object name and into a dynamic property, so a control can be found by
// either.
void TagControl(QWidget* widget, int id) {
    widget->setObjectName(QString::number(id));
    widget->setProperty("controlId", id);
}

// The password should not outlive its use in freed memory.
void Wipe(std::string& text) {
    // clear() keeps the buffer's capacity, so without the fill the old characters would stay in
    // memory.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

const LoginDialogTexts& LoginTexts(Language language) {
    switch (language) {
        case Language::Chs:
            return kSimplified;
        case Language::Cht:
            return kTraditional;
        // Eng, and any value outside the three enumerators, falls through to English.
        case Language::Eng:
            break;
    }
    return kEnglish;
}

LoginDialog::LoginDialog(QWidget* parent, Language language) : QDialog(parent) {
    const LoginDialogTexts& texts = LoginTexts(language);
    setWindowTitle(QString::fromUtf8(texts.title));

    userName_ = new QLineEdit(this);
    TagControl(userName_, kLoginUserNameId);
    password_ = new QLineEdit(this);
    TagControl(password_, kLoginPasswordId);
    password_->setEchoMode(QLineEdit::Password);

    // Created without a parent; addLayout below hands it to the vertical layout.
    auto* fields = new QGridLayout;
    auto* userLabel = new QLabel(QString::fromUtf8(texts.userNameLabel), this);
    auto* passwordLabel = new QLabel(QString::fromUtf8(texts.passwordLabel), this);
    userLabel->setBuddy(userName_);
    passwordLabel->setBuddy(password_);
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(userName_, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(password_, 1, 1);

    auto* ok = new QPushButton(QString::fromUtf8(texts.ok), this);
    TagControl(ok, kLoginOkId);
    // As the default button, OK is pressed by Enter in either field.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8(texts.cancel), this);
    TagControl(cancel, kLoginCancelId);
    connect(ok, &QPushButton::clicked, this, [this] { onCommand(kLoginOkId); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCommand(kLoginCancelId); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    userName_->setFocus();
}

void LoginDialog::onCommand(int id) {
    if (id == kLoginOkId) {
        credentials_.userName = userName_->text().toStdString();
        credentials_.password = password_->text().toStdString();
        // The field is emptied once its text is copied, so the widget no longer holds the
        // password.
        password_->clear();
        accept();
    } else if (id == kLoginCancelId) {
        reject();
    }
}

std::optional<Credentials> PromptLogin(QWidget* parent) {
    LoginDialog dialog(parent);
    // Closing the window counts as a rejection, so it returns nothing, just like Cancel.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.credentials();
}

void ShowLoginError(int stringId, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(LoadResString(stringId)), QMessageBox::Ok, parent);
    box.exec();
}

bool RunLoginLoop(const PpiTable& table, const std::function<std::optional<Credentials>()>& prompt,
                  const std::function<void(int stringId)>& showError) {
    // Zero skips the prompt entirely; any other value requires a login.
    if (table.IsNeedLogin() == 0) return true;
    for (;;) {
        std::optional<Credentials> entered = prompt();
        if (!entered) return false;
        const int32_t result = table.Login(entered->userName.c_str(), entered->password.c_str());
        // Wiped before the result is examined, so neither success nor a retry leaves the password
        // in entered.
        Wipe(entered->password);
        if (result == 0) return true;
        // For example, a result of -3 shows nothing and the loop goes straight back to the prompt.
        if (result == -1)
            showError(kLoginInvalidStringId);
        else if (result == -2)
            showError(kLoginNoAuthorityStringId);
    }
}

}  // namespace kestrel
