#pragma once

// Driving windows from a test as a user would: a window is used once it is
// on screen and active; a modal window runs its own event loop, so what is
// done to it is set up before it opens and runs from that loop once it shows.

#include <QWidget>
#include <functional>

// Shows the window and waits until it is on screen and the active window;
// false when it does not get there.
[[nodiscard]] bool ShowActive(QWidget& window);

// Runs act on the next visible top-level window that isIt picks, from the
// event loop; gives up after about five seconds.
void WhenShown(const std::function<bool(QWidget*)>& isIt, const std::function<void(QWidget&)>& act);

template <class TWindow>
void WhenShown(const std::function<void(TWindow&)>& act) {
  WhenShown([](QWidget* w) { return qobject_cast<TWindow*>(w) != nullptr; },
            [act](QWidget& w) { act(static_cast<TWindow&>(w)); });
}
