# The Debian packages, one per install component: natterbox (the window)
# and natterbox-relay (the headless relay, which a machine without a desktop
# takes alone, without Qt). The window runs a relay of its own, so the two
# do not depend on each other. Included from packaging/CMakeLists.txt, which
# sets `components`.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME natterbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NB_PACKAGE_MAINTAINER}")
# The paths written into the service file are those of the configured
# prefix, so the package installs under that same prefix (./dev package
# configures /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps), never by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Control files 0644, conffiles included, as dpkg-deb expects.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RELAY_PACKAGE_NAME natterbox-relay)
set(CPACK_DEBIAN_RELAY_DESCRIPTION
"text chat on the local network (headless relay)
natterbox-relay is the relay of Natterbox without a window, for machines
without a desktop. It greets each client on a TCP port (4000 by default),
relays every message to every connected client and writes the conversation
to standard output. The protocol is plain text, one message per line, so
netcat or any line-based program can take part, as can the natterbox
window program on other machines. It announces itself on the local
network through Avahi (DNS-SD), so that they find it.
.
A systemd service, natterbox-relay.service, is installed but not enabled;
its port and options are set in /etc/default/natterbox-relay.
.
There is no password and no encryption: run it only on a network that you
trust, and keep its port closed to the outside.")
# The relay announces itself through avahi-daemon, which it reaches over
# D-Bus: dpkg-shlibdeps sees only the client library. Without the daemon
# the relay works, unannounced, hence Recommends.
set(CPACK_DEBIAN_RELAY_PACKAGE_RECOMMENDS avahi-daemon)
set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/relay-control/conffiles)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME natterbox)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
"text chat on the local network (window program)
Natterbox is a small text chat for the machines of one local network. Its
window has two modes: as a server it relays the conversation on a TCP port
(4000 by default), shows every message and keeps the list of logged-in
users; as a client it connects to such a relay, logs in with the machine's
host name and chats. The protocol is plain text, one message per line, so
netcat or any line-based program can take part. Through Avahi (DNS-SD) its
server is announced on the local network, and its address dialog offers
the relays found there.
.
The relay also comes without a window, for machines without a desktop, in
the package natterbox-relay.
.
There is no password and no encryption: use it only on a network that you
trust.")
# The window icon is an SVG drawn by Qt's SVG plugins, which the
# program loads at run time: dpkg-shlibdeps cannot see it in the binary.
# Without it the window works, only without its icon, hence Recommends.
# avahi-daemon likewise, as for the relay: without it nothing is announced
# or found, and everything else works.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "libqt6svg6, avahi-daemon")

include(CPack)
