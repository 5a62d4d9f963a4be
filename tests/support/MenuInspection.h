#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>
#include <string>
#include <vector>

namespace juce
{
// The framework's own message dispatch, declared here so that tests can run pending
// asynchronous callbacks (alerts, deferred deletes) without a modal loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace plinkrow::test
{
/** One line of a menu as a user sees it; sub-menu items carry the sub-menu's name. */
struct MenuLine
{
    std::string path; // "MIDI Learn/Toggle Step"; "-" for a separator
    int id = 0;
    bool enabled = true;
    bool ticked = false;

    bool operator==(const MenuLine& other) const
    {
        return path == other.path && id == other.id && enabled == other.enabled &&
               ticked == other.ticked;
    }
};

inline std::ostream& operator<<(std::ostream& os, const MenuLine& line)
{
    return os << "{" << line.path << " #" << line.id << (line.enabled ? "" : " disabled")
              << (line.ticked ? " ticked" : "") << "}";
}

inline void flattenMenu(const juce::PopupMenu& menu, const std::string& prefix,
                        std::vector<MenuLine>& lines)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.push_back({prefix + "-", 0, true, false});
            continue;
        }
        const auto path = prefix + item.text.toStdString();
        if (item.subMenu != nullptr)
        {
            lines.push_back({path + "/", 0, item.isEnabled, false});
            flattenMenu(*item.subMenu, path + "/", lines);
            continue;
        }
        lines.push_back({path, item.itemID, item.isEnabled, item.isTicked});
    }
}

inline std::vector<MenuLine> linesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    flattenMenu(menu, "", lines);
    return lines;
}

/** The line with this path, or a line with id -1 when there is none. */
inline MenuLine lineAt(const juce::PopupMenu& menu, const std::string& path)
{
    for (const auto& line : linesOf(menu))
        if (line.path == path)
            return line;
    return {path, -1, false, false};
}

/** Runs pending messages of the message thread for a while. */
inline void pumpMessages(int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

/** The alert window currently shown, if any. */
inline juce::AlertWindow* currentAlert()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert =
                dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
            return alert;
    return nullptr;
}

/** Presses the alert's button with this text, as a user would, and runs the callbacks. */
inline bool pressAlertButton(const juce::String& text)
{
    auto* alert = currentAlert();
    if (alert == nullptr)
        return false;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if (button->getButtonText() == text)
            {
                button->triggerClick();
                pumpMessages(100);
                return true;
            }
    return false;
}
} // namespace plinkrow::test
