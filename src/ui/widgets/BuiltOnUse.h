#pragma once
// Parts of a window that are made when first wanted rather than at start: a tab
// page the user may never open costs nothing until it is opened.

#include <functional>
#include <utility>

class QWidget;

// A pointer to a control of such a part. Every use builds the part first, so
// code and callers reach the control as they would a control made at start.
template <class T> class BuiltOnUse {
public:
    explicit BuiltOnUse(std::function<void()> build) : Build(std::move(build)) {}
    BuiltOnUse(const BuiltOnUse&) = delete;
    BuiltOnUse& operator=(const BuiltOnUse&) = delete;

    // Set by the part's builder.
    BuiltOnUse& operator=(T* made) {
        Made = made;
        return *this;
    }
    T* get() const {
        if (!Made && Build) {
            // Once only, and not again from within the builder.
            std::exchange(Build, nullptr)();
        }
        return Made;
    }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    // Whether the part has been made, without making it.
    bool isBuilt() const { return Made != nullptr; }

private:
    mutable std::function<void()> Build;
    T* Made = nullptr;
};

// Runs `build` just before `page` is first shown, once; the controls it puts
// into the page's layout are shown with the page.
void buildOnFirstShow(QWidget* page, std::function<void()> build);
