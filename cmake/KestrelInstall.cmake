# The installed layout, the suite's version header and the Debian package.
#
# Installed (relative to the prefix, the same under any prefix):
#   bin/                 the programs
#   lib/<multiarch>/kestrel/  the decoder library, the disk plug-in and the control modules (private,
#                        not on the system's library path; the programs find them through their run
#                        path). Without a multiarch name (not Debian): lib/kestrel/.
#   share/kestrel/       the skins (skin.player/) and the shutter sound (wav/), found at run time as
#                        ../share/kestrel from the program
#   share/applications, share/icons, share/metainfo, share/man/man1, share/doc/kestrel
# The build folder keeps its own layout: build/bin holds everything, and a program there finds the
# skins beside itself.
include_guard(GLOBAL)

set(KESTREL_INSTALL_BINDIR bin)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(KESTREL_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kestrel)
else()
    set(KESTREL_INSTALL_LIBDIR lib/kestrel)
endif()
set(KESTREL_INSTALL_DATADIR share/kestrel)
# The library and data folders as seen from the program folder.
file(RELATIVE_PATH KESTREL_LIBDIR_FROM_PROGRAM /p/${KESTREL_INSTALL_BINDIR} /p/${KESTREL_INSTALL_LIBDIR})
file(RELATIVE_PATH KESTREL_DATADIR_FROM_PROGRAM /p/${KESTREL_INSTALL_BINDIR} /p/${KESTREL_INSTALL_DATADIR})

# kestrel_version: the generated header kestrel_version.h (kVersion, AnswerHelpOrVersion).
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrel_version.h.in ${CMAKE_BINARY_DIR}/generated/kestrel_version.h
               @ONLY)
add_library(kestrel_version INTERFACE)
target_include_directories(kestrel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The programs a user runs, each with a man page in packaging/man/.
set(KESTREL_INSTALLED_PROGRAMS kestrel clipexport relauncher kestrel-regsvr kestrel-ppi kestrel-mkrec)
# The component id of the desktop entry, the icon and the metainfo file.
set(KESTREL_APP_ID org.kestrel.player)

# Called once every target exists.
function(kestrel_install_rules)
    set(packaging ${CMAKE_SOURCE_DIR}/packaging)
    # The data folder a program finds relative to itself when its own folder holds no skins.
    target_compile_definitions(kestrel_shared PRIVATE
        KESTREL_DATADIR_FROM_PROGRAM="${KESTREL_DATADIR_FROM_PROGRAM}")

    # Two components, one package each: the programs (kestrel, architecture-dependent, its dependencies
    # from dpkg-shlibdeps) and the skins (kestrel-data, architecture-independent). dpkg-shlibdeps needs
    # CPack to classify every file of its package one by one, and the skins are nearly a thousand files.
    set_target_properties(${KESTREL_INSTALLED_PROGRAMS} PROPERTIES
        INSTALL_RPATH "\$ORIGIN/${KESTREL_LIBDIR_FROM_PROGRAM}")
    install(TARGETS ${KESTREL_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${KESTREL_INSTALL_BINDIR} COMPONENT programs)
    # Libraries and modules find each other beside themselves.
    set_target_properties(vidcore ppiRecordDisk mp4toavi clipview MonthGrid TimeStrip
        PROPERTIES INSTALL_RPATH "\$ORIGIN")
    install(TARGETS vidcore ppiRecordDisk mp4toavi clipview MonthGrid TimeStrip
        LIBRARY DESTINATION ${KESTREL_INSTALL_LIBDIR} COMPONENT programs NAMELINK_SKIP)
    install(DIRECTORY ${KESTREL_BIN_DIR}/skin.player DESTINATION ${KESTREL_INSTALL_DATADIR} COMPONENT data)
    # The shutter sound, generated at build time, found as <data folder>/wav/snapshot.wav.
    install(FILES ${KESTREL_SHUTTER_WAV} DESTINATION ${KESTREL_INSTALL_DATADIR}/wav COMPONENT data)

    install(FILES ${packaging}/${KESTREL_APP_ID}.desktop DESTINATION share/applications COMPONENT programs)
    install(FILES ${packaging}/${KESTREL_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps
            COMPONENT programs)
    install(FILES ${packaging}/${KESTREL_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT programs)

    # Man pages and the changelog are installed compressed, as Debian wants them.
    set(compressed "")
    foreach(program IN LISTS KESTREL_INSTALLED_PROGRAMS)
        set(page ${CMAKE_BINARY_DIR}/packaging/${program}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND gzip -9n -c ${packaging}/man/${program}.1 > ${page}
            DEPENDS ${packaging}/man/${program}.1 VERBATIM)
        list(APPEND compressed ${page})
        install(FILES ${page} DESTINATION share/man/man1 COMPONENT programs)
    endforeach()
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
        COMMAND gzip -9n -c ${packaging}/changelog > ${changelog}
        DEPENDS ${packaging}/changelog VERBATIM)
    list(APPEND compressed ${changelog})
    add_custom_target(packaging_files ALL DEPENDS ${compressed})
    # Every package carries its copyright and changelog.
    install(FILES ${packaging}/copyright ${changelog} DESTINATION share/doc/kestrel COMPONENT programs)
    install(FILES ${packaging}/copyright ${changelog} DESTINATION share/doc/kestrel-data COMPONENT data)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME kestrel)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT "Kestrel developers <kestrel@example.org>")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL programs data)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION video)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kestrel)
    set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "player for security-camera (DVR) recordings")
    # Debian wraps nothing itself: lines of at most 80 characters.
    string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
        "player for security-camera (DVR) recordings"
        "Kestrel plays back the recordings of security-camera recorders: up to 25"
        "channels in step, a calendar of the days with recordings, a timeline per"
        "channel, eleven speeds, frame steps and a digital zoom. A disk plug-in reads"
        "recordings from a folder tree; the relauncher restarts a player whose window"
        "stops answering.")
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
    # dpkg-shlibdeps resolves the programs' needs on the private libraries in the staging folder (and
    # brings libsodium23, which clipexport signs and verifies evidence packages with).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KESTREL_INSTALL_LIBDIR})
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "kestrel-data (= ${PROJECT_VERSION})")

    set(CPACK_DEBIAN_DATA_PACKAGE_NAME kestrel-data)
    set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
    string(JOIN "\n" CPACK_DEBIAN_DATA_DESCRIPTION
        "skins of the Kestrel recording player"
        "The pictures and layouts of the player's window in English, Simplified and"
        "Traditional Chinese.")
    include(CPack)
endfunction()
