/*
 * Shows the current patch's name and turns clicks into calls on the preset store. A click on the
 * name builds a menu in which patches carry numeric ids, while the user patch names go into a list
 * beside it; the asynchronous answer comes back with that same list and is turned into a load.
 * Loads and the built-in reset run inside the store's morph, which does the glide. Saving goes
 * through an overlay window that is created once and reused, with the store supplying its checks.
 * A timer copies the name from the store, so changes made elsewhere show up too.
 */
#include "kit/ui/PresetBar.h"

#include <algorithm>

namespace mirva::ui
{
namespace
{
// Separators alone count as empty, so a folder without patches gets neither a submenu nor a
// header.
bool hasItems(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator) return true;
    return false;
}

juce::Array<juce::File> sortedChildren(const juce::File& folder, int what, const juce::String& pattern)
{
    // The search promises no order; sorting by path, ignoring case, fixes the menu order and with
    // it the ids.
    auto files = folder.findChildFiles(what, false, pattern);
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    return files;
}
} // namespace

PresetBar::PresetBar(Theme& t, PresetStore& s)
    : theme(t), store(s), menuLook(t), nameButton(t, shortName(s.current())), saveButton(t, "save"),
      resetButton(t, "reset")
{
    menuLook.refresh();

    nameButton.justification = juce::Justification::centredLeft;
    nameButton.setTooltip("choose a patch");
    nameButton.onClick = [this] { showMenu(); };

    saveButton.setTooltip("save these settings as a patch");
    saveButton.onClick = [this] { askName(); };

    resetButton.setTooltip("every setting back to its default");
    resetButton.onClick = [this] { reset(); };
    addChildComponent(resetButton);

    addAndMakeVisible(nameButton);
    addAndMakeVisible(saveButton);
    setSize(160, 16);

    startTimer(250);
}

PresetBar::~PresetBar()
{
    // An open menu uses menuLook, a member of this bar, so menus are closed before the members are
    // destroyed.
    juce::PopupMenu::dismissAllActiveMenus();
    saveWindow.reset();
}

juce::String PresetBar::shortName(const juce::String& name)
{
    // Without a "/" the whole name comes back: "bass/Deep" gives "Deep", "init" stays "init".
    return name.fromLastOccurrenceOf("/", false, false);
}

void PresetBar::resized()
{
    int w = getWidth();
    const int h = getHeight();
    resetButton.setVisible(showReset);
    // At 160 wide with reset shown, reset takes 126 to 160, w drops to 120, save takes 86 to 120
    // and the name 0 to 80, with gaps of 6.
    if (showReset)
    {
        resetButton.setBounds(w - 34, 0, 34, h);
        w -= 40;
    }
    saveButton.setBounds(w - 34, 0, juce::jmin(w, 34), h);
    nameButton.setBounds(0, 0, w - 40, h);
}

void PresetBar::timerCallback()
{
    const auto name = shortName(store.current());
    if (name != nameButton.text)
    {
        nameButton.text = name;
        nameButton.repaint();
    }
}

void PresetBar::reset()
{
    if (onReset)
        onReset();
    else
        store.morph([this] { store.loadInit(); });
}

void PresetBar::addFolder(juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                          juce::StringArray& names, int depth)
{
    // The patch folder itself is depth 0. A folder at depth 7 adds nothing, so its parent drops it
    // as empty.
    if (depth > kMaxDepth) return;

    const auto current = store.current();
    for (const auto& sub : sortedChildren(folder, juce::File::findDirectories, "*"))
    {
        if (sub.getFileName().startsWith(".")) continue;
        juce::PopupMenu submenu;
        // The same list goes down through all levels, which keeps ids unique across the whole
        // tree.
        addFolder(submenu, sub, prefix + sub.getFileName() + "/", names, depth + 1);
        if (hasItems(submenu)) menu.addSubMenu(sub.getFileName(), submenu);
    }
    for (const auto& file : sortedChildren(folder, juce::File::findFiles, "*.patch"))
    {
        const auto name = prefix + file.getFileNameWithoutExtension();
        names.add(name);
        // The name is already in the list here, so the third one added gets 1000 - 1 + 3 = 1002,
        // and choose finds it again at index 2.
        menu.addItem(kFirstUserId - 1 + names.size(), file.getFileNameWithoutExtension(), true,
                     name == current);
    }
}

juce::PopupMenu PresetBar::buildMenu(juce::StringArray& names)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("factory");
    const auto current = store.current();
    const auto factory = store.factoryNames();
    // Ids start at 1 because a dismissed menu answers 0; choose takes the 1 off again for
    // loadFactory.
    for (int i = 0; i < factory.size(); ++i)
        menu.addItem(i + 1, factory[i], true, factory[i] == current);

    juce::PopupMenu yours;
    // Filled apart from the main menu, so that the "yours" header appears only when there is
    // something below it.
    addFolder(yours, store.folder(), {}, names, 0);
    if (hasItems(yours))
    {
        menu.addSectionHeader("yours");
        for (juce::PopupMenu::MenuItemIterator it(yours); it.next();)
            menu.addItem(it.getItem());
    }

    menu.addSeparator();
    menu.addItem(kShowFolderId, "show patches folder");
    return menu;
}

void PresetBar::showMenu()
{
    menuLook.refresh();
    juce::StringArray names;
    auto menu = buildMenu(names);
    menu.setLookAndFeel(&menuLook);

    // The answer may arrive after the bar is gone, hence the weak pointer. The names are captured
    // by value, so ids still match this menu if the folder changes meanwhile.
    juce::Component::SafePointer<PresetBar> weak(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&nameButton),
                       [weak, names](int id)
                       {
                           if (auto* bar = weak.getComponent()) bar->choose(id, names);
                       });
}

void PresetBar::choose(int id, const juce::StringArray& names)
{
    if (id == kShowFolderId)
    {
        const auto folder = store.folder();
        if (!folder.isDirectory()) folder.createDirectory();
        folder.revealToUser();
    }
    else if (id >= kFirstUserId && id <= 8999)
    {
        const auto name = names[id - kFirstUserId];
        // A load that fails changes no parameter, so morph then finds nothing to glide.
        store.morph([this, name] { store.load(name); });
    }
    else if (id >= 1 && id <= 999)
    {
        store.morph([this, id] { store.loadFactory(id - 1); });
    }
}

void PresetBar::askName()
{
    auto* parent = getParentComponent();
    if (parent == nullptr) return;

    if (saveWindow == nullptr)
    {
        saveWindow = std::make_unique<SaveWindow>(theme, *parent, "save patch", "patch");
        saveWindow->clean = [](const juce::String& text) { return PresetStore::cleanName(text); };
        saveWindow->exists = [this](const juce::String& name)
        { return store.fileFor(name).existsAsFile() && name != store.current(); };
        saveWindow->fits = [](const juce::String& name) { return PresetStore::fits(name); };
        saveWindow->onSave = [this](const juce::String& name) { return store.save(name); };
    }

    const auto current = store.current();
    // A factory patch leaves the field empty; a user patch offers its full name with folders, so
    // saving again hits the same file.
    const auto initial = store.factoryNames().contains(current) ? juce::String() : current;

    auto& window = *saveWindow;
    window.confirming = false;
    window.failed = false;
    // Set without a change message, so onTextChange does not run; the flags are cleared by hand
    // above and layout is called below.
    window.field.setText(initial, false);
    window.field.selectAll();
    window.layout();
    window.setVisible(true);
    window.toFront(true);
    // Comes last because a component can take the keyboard focus only while it is showing.
    window.field.grabKeyboardFocus();
}
} // namespace mirva::ui
