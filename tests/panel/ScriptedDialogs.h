#pragma once

#include "panel/DisplayControlsViewBridge.h"
#include "platform/Screens.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace testing_support {

// Answers the card's dialogs from a script and records what they asked, for the life of the object.
class ScriptedDialogs {
public:
    struct Prompt {
        QString message;
        QString initial;
    };
    ScriptedDialogs()
    {
        platform::alerts::clearShownAlerts();
        platform::alerts::setPresenter([this](const platform::alerts::Alert& alert) {
            alerts.push_back(alert);
            if (alertAnswers.empty())
                return 0;
            const int answer = alertAnswers.front();
            alertAnswers.pop_front();
            return answer;
        });
        setTextPrompt([this](const QString& message, const QString& initial) -> std::optional<QString> {
            prompts.push_back({message, initial});
            if (textAnswers.empty())
                return std::nullopt;
            const auto answer = textAnswers.front();
            textAnswers.pop_front();
            return answer;
        });
    }
    ~ScriptedDialogs()
    {
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        setTextPrompt(nullptr);
    }
    // Texts of the alerts shown so far.
    QStringList alertTexts() const
    {
        QStringList out;
        for (const auto& a : alerts)
            out << a.messageText;
        return out;
    }
    void clear()
    {
        alerts.clear();
        prompts.clear();
    }

    std::deque<int> alertAnswers;                    // button index; none left: the first button
    std::deque<std::optional<QString>> textAnswers;  // none: cancelled (also when none are left)
    std::vector<platform::alerts::Alert> alerts;
    std::vector<Prompt> prompts;
};

} // namespace testing_support
