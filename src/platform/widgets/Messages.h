#pragma once
// The one way windows of the module talk to the user in message boxes: the
// standard error message for failed user actions, and plain information
// boxes. Tests swap the presenter so that no box ever blocks them.
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

namespace r20::widgets {

// Ends a user action without any message (a validation that already told the user).
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};

enum class MessageKind { Information, Error };

struct Message {
    MessageKind kind;
    QString caption;
    QString text;
};

// Shows one message and returns when the user has closed it.
using MessagePresenter = std::function<void(QWidget* parent, const Message& message)>;

// The caption of message boxes that name none (the module sets its report's
// title); empty: the application's display name.
void setMessageCaption(const QString& caption);

// Replaces the presenter (an empty one restores the modal QMessageBox); returns the previous one.
MessagePresenter setMessagePresenter(MessagePresenter presenter);

void showInformation(QWidget* parent, const QString& text);  // information icon, OK button
void showError(QWidget* parent, const QString& text);        // error icon, OK button

// The application's standard error message for an exception that ended a user
// action; SilentAbort shows nothing. Texts of std::exception are UTF-8.
void showException(QWidget* parent, std::exception_ptr error);

// Runs a user action; an exception it raises goes to showException. False when it failed.
bool runUserAction(QWidget* parent, const std::function<void()>& action);

}  // namespace r20::widgets
