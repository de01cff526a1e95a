/*
 * Holds the picks and typed text of a question form and turns them into answers, one-tap
 * submissions and Alt-digit keys. The constructor records, for each question, how many options
 * come before it, capped just past the nine keys, so key and optionOfKey find a question's first
 * key without walking earlier options. tap and returnPressed return answers only when the form
 * should submit; answer, complete and showsAnswerButton all read the same two maps.
 */
#include "app/views/QuestionAnswers.h"

#include <algorithm>

namespace corvelle
{
namespace
{

// Alt+1 … Alt+9.
constexpr std::size_t kKeys = 9;

std::string trimSpacesAndTabs(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text that is empty or only spaces and tabs trims to empty.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

QuestionAnswers::QuestionAnswers(std::vector<CVQuestion> questions)
    : m_questions(std::move(questions))
{
    m_optionsBefore.reserve(m_questions.size());
    std::size_t before = 0;
    for (const CVQuestion& question : m_questions) {
        m_optionsBefore.push_back(before);
        // Capping at kKeys + 1 stops the count once no key can reach further; any count of 9 or
        // more means the question has no keys. E.g. questions of 3, 4 and 5 options get 0, 3 and
        // 7.
        before = std::min(before + question.options.size(), kKeys + 1);
    }
}

std::string QuestionAnswers::answer(std::size_t index) const
{
    std::vector<std::string> parts;
    // A std::set of UTF-8 texts is ordered by code point: std::string compares bytes unsigned.
    if (const auto picked = m_picked.find(index); picked != m_picked.end())
        parts.assign(picked->second.begin(), picked->second.end());
    // Typed text that trims to empty adds nothing, leaving the answer as the picks alone.
    if (const auto typed = m_typed.find(index); typed != m_typed.end()) {
        std::string trimmed = trimSpacesAndTabs(typed->second);
        if (!trimmed.empty())
            parts.push_back(std::move(trimmed));
    }
    std::string joined;
    // E.g. picks "B" and "A" with typed " x " give "A, B, x".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += parts[i];
    }
    return joined;
}

std::vector<std::string> QuestionAnswers::answers() const
{
    std::vector<std::string> out;
    out.reserve(m_questions.size());
    for (std::size_t i = 0; i < m_questions.size(); ++i)
        out.push_back(answer(i));
    return out;
}

bool QuestionAnswers::complete() const
{
    for (std::size_t i = 0; i < m_questions.size(); ++i) {
        if (answer(i).empty())
            return false;
    }
    return true;
}

std::optional<std::vector<std::string>> QuestionAnswers::tap(std::size_t index, const std::string& label)
{
    // An index past the questions changes nothing and submits nothing.
    if (index >= m_questions.size())
        return std::nullopt;
    // The one-tap case records no pick: the label is submitted straight away.
    if (isOneTap())
        return std::vector<std::string>{label};
    // operator[] creates an empty pick set for a question not tapped before.
    std::set<std::string>& picked = m_picked[index];
    if (m_questions[index].multiSelect) {
        // erase returns 0 when the label was not picked, so the tap inserts it; otherwise the tap
        // removes it.
        if (!picked.erase(label))
            picked.insert(label);
    } else {
        picked = {label};
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> QuestionAnswers::returnPressed() const
{
    // An incomplete form returns nothing, so Return there does not submit.
    if (!complete())
        return std::nullopt;
    return answers();
}

void QuestionAnswers::setTyped(std::size_t index, const std::string& text)
{
    m_typed[index] = text;
}

std::optional<std::string> QuestionAnswers::typed(std::size_t index) const
{
    const auto it = m_typed.find(index);
    if (it == m_typed.end())
        return std::nullopt;
    return it->second;
}

bool QuestionAnswers::isPicked(std::size_t index, const std::string& label) const
{
    const auto it = m_picked.find(index);
    return it != m_picked.end() && it->second.count(label) > 0;
}

std::string QuestionAnswers::stepText(std::size_t position, std::size_t count)
{
    return std::to_string(position + 1) + " of " + std::to_string(count);
}

bool QuestionAnswers::isOneTap() const
{
    return m_questions.size() == 1 && !m_questions.front().multiSelect;
}

bool QuestionAnswers::showsAnswerButton() const
{
    if (!isOneTap())
        return true;
    // Here any typed text counts, spaces included, unlike in answer, which trims it.
    const auto text = typed(0);
    return text && !text->empty();
}

int QuestionAnswers::digit(const CVQuestion& question, std::size_t option)
{
    if (option >= question.options.size())
        return 0;
    const std::string& label = question.options[option].label;
    // A repeated label shares the digit of its first occurrence: labels A, B, A give digits 1, 2,
    // 1.
    for (std::size_t i = 0; i < question.options.size(); ++i) {
        if (question.options[i].label == label)
            return static_cast<int>(i) + 1;
    }
    return static_cast<int>(option) + 1;
}

int QuestionAnswers::key(std::size_t question, std::size_t option) const
{
    if (question >= m_questions.size() || option >= m_questions[question].options.size())
        return 0;
    const std::size_t before = m_optionsBefore[question];
    // A question whose earlier options already use all nine keys has none.
    if (before >= kKeys)
        return 0;
    // The option's digit is that of the first option with its label; only the first few digits
    // still have a key, so only they are looked at.
    const auto& options = m_questions[question].options;
    const std::string& label = options[option].label;
    // Only positions up to this option and within the keys left are searched: with 7 before and
    // option 4, keyed is min(5, 2) = 2, so a label not among the first two options gets 0.
    const std::size_t keyed = std::min(option + 1, kKeys - before);
    for (std::size_t i = 0; i < keyed; ++i) {
        if (options[i].label == label)
            return static_cast<int>(before + i + 1);
    }
    return 0;
}

std::optional<std::pair<std::size_t, std::size_t>> QuestionAnswers::optionOfKey(int key) const
{
    if (key < 1 || key > int(kKeys))
        return std::nullopt;
    // The counts before each question never decrease, so once one question has no keys left, none
    // after it has any, and the search stops there.
    for (std::size_t question = 0; question < m_questions.size() && m_optionsBefore[question] < kKeys; ++question) {
        const std::size_t keyed = std::min(m_questions[question].options.size(), kKeys - m_optionsBefore[question]);
        for (std::size_t option = 0; option < keyed; ++option) {
            // Checking through key means a repeated label resolves to its first option, which is
            // met first.
            if (this->key(question, option) == key)
                return std::pair{question, option};
        }
    }
    return std::nullopt;
}

} // namespace corvelle
