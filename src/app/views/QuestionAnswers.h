#pragma once

#include "core/protocol/CVQuestion.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

/// The state of a question form: the options picked and the text typed for each question, and
/// the answers they make. The form's widget only shows this and forwards clicks and keys.
class QuestionAnswers
{
public:
    explicit QuestionAnswers(std::vector<CVQuestion> questions);

    const std::vector<CVQuestion>& questions() const
    {
        return m_questions;
    }

    /// The answer of question `index`: its picked labels in code-point order, then its typed
    /// text without spaces and tabs at either end when that is not empty, joined with ", ".
    std::string answer(std::size_t index) const;
    /// One answer per question, in order.
    std::vector<std::string> answers() const;
    /// Every question has a non-empty answer.
    bool complete() const;

    /// A tap on option `label` of question `index`. Returns the answers to submit at once (the
    /// one-tap case: a single single-select question answers with that label alone); otherwise
    /// toggles the pick (multi-select) or makes it the only pick (single-select) and returns none.
    std::optional<std::vector<std::string>> tap(std::size_t index, const std::string& label);
    /// Return in a free-text field: the full answers when the form is complete.
    std::optional<std::vector<std::string>> returnPressed() const;

    void setTyped(std::size_t index, const std::string& text);
    std::optional<std::string> typed(std::size_t index) const;
    bool isPicked(std::size_t index, const std::string& label) const;

    /// A single single-select question submits by a tap alone.
    bool isOneTap() const;
    /// The Answer button shows, except in the one-tap form while nothing is typed.
    bool showsAnswerButton() const;

    /// How a question's step is counted wherever questions come in several: "1 of 2" for the
    /// first of two (`position` counts from 0).
    static std::string stepText(std::size_t position, std::size_t count);

    /// The digit of option `option` of `question`: one past the position of the first option
    /// with the same label.
    static int digit(const CVQuestion& question, std::size_t option);
    /// The Alt-digit key of option `option` of question `question`, 1 to 9, or 0 for none: the
    /// keys run on through the questions, so each question's options have keys of their own (the
    /// first question's three options Alt+1 … Alt+3, the next question's from Alt+4), and only
    /// the first nine have one.
    int key(std::size_t question, std::size_t option) const;
    /// The question and option that answer to `key` (1 to 9); none when no option has it.
    std::optional<std::pair<std::size_t, std::size_t>> optionOfKey(int key) const;

private:
    std::vector<CVQuestion> m_questions;
    /// How many options the questions before each one hold, counted no further than the keys
    /// reach: a key is found without walking thousands of options.
    std::vector<std::size_t> m_optionsBefore;
    std::map<std::size_t, std::set<std::string>> m_picked;
    std::map<std::size_t, std::string> m_typed;
};

} // namespace corvelle
