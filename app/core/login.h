// The login of the player: the login dialog in the three languages of the user interface, and the loop
// that asks the record source to accept a user until it does or the user gives up.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "res_string.h"

class QLineEdit;
class QLabel;
class QPushButton;

namespace kestrel {

class PpiTable;

struct Credentials {
    std::string userName;  // UTF-8, as entered
    std::string password;
};

// Control ids of the login dialog; the widgets carry them as object names and as the "controlId" property.
inline constexpr int kLoginOkId = 1;
inline constexpr int kLoginCancelId = 2;
inline constexpr int kLoginUserNameId = 1036;
inline constexpr int kLoginPasswordId = 1037;

// String ids of the two login messages.
inline constexpr int kLoginInvalidStringId = 4;
inline constexpr int kLoginNoAuthorityStringId = 5;

// The fixed texts of the login dialog, which the string tables do not hold.
struct LoginDialogTexts {
    const char* title;
    const char* userNameLabel;
    const char* passwordLabel;
    const char* ok;
    const char* cancel;
};
const LoginDialogTexts& LoginTexts(Language language);

// Modal login dialog: user name, hidden password, OK and Cancel. Both fields start empty.
class LoginDialog : public QDialog {
    Q_OBJECT

public:
    explicit LoginDialog(QWidget* parent = nullptr, Language language = CurrentLanguage());

    // What the user entered; filled when OK is pressed.
    const Credentials& credentials() const { return credentials_; }

    // The dialog's command dispatcher: OK copies the fields and accepts, Cancel rejects.
    void onCommand(int id);

private:
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    Credentials credentials_;
};

// Shows a fresh LoginDialog modally; the entered credentials on OK, nothing on Cancel or close.
std::optional<Credentials> PromptLogin(QWidget* parent = nullptr);

// A modal message box with an error icon, an OK button and string stringId of the player's table.
void ShowLoginError(int stringId, QWidget* parent = nullptr);

// Asks the record source whether it needs a login and, when it does, prompts until PPI_Login accepts
// (0). Answers -1 and -2 show the errors of strings 4 and 5 before the next prompt; any other non-zero
// answer prompts again without a message. No limit on attempts. True when no login is needed or the
// login succeeded; false when the prompt returned nothing (Cancel).
bool RunLoginLoop(const PpiTable& table, const std::function<std::optional<Credentials>()>& prompt,
                  const std::function<void(int stringId)>& showError);

}  // namespace kestrel
