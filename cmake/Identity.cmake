# Who the program is, in one place: everything that names it (the executable and its window, the desktop entry,
# the metainfo, the Debian package, the Windows version information and installer) is generated from these.
# The program reads them from generated/identity.h (host/src/identity.h.in).

# The application id: the desktop entry's and metainfo's file names, the installed icons, the web view's profile
# folders, the GTK window's X11 class and Wayland app id (so docks match the window to its launcher), and the
# installer's Installed apps key.
set(KELVARA_APP_ID com.orvane.kelvarasystem)
# The name launchers and software centres show (the web edition's manifest and its offline copy too), a short
# one where there is little room (an installed web app's label), and what it does in a few words: the Debian
# package's summary, and as a sentence the web manifest's description.
set(KELVARA_DISPLAY_NAME "Kelvara System")
set(KELVARA_SHORT_NAME "Kelvara")
set(KELVARA_SUMMARY "learn a relaxed way of moving the mouse pointer")
# The program's own name: its executable, its Debian package and Windows packages, its window's title, and the
# Win32 class of its main window, which the installer looks for to tell that the program is running; the web
# edition names its offline copy's caches with it.
set(KELVARA_PROGRAM_NAME kelvara-system)
# Who publishes it (the metainfo's developer, the Debian maintainer, the Windows company name), and where.
set(KELVARA_PUBLISHER orvane)
set(KELVARA_PUBLISHER_ID com.orvane)
set(KELVARA_HOMEPAGE https://orvane.invalid/kelvara-system)
# The address that answers for the packages (the Debian package's Maintainer).
set(KELVARA_PACKAGES_ADDRESS packages@orvane.invalid)
