# Precompiled headers: the standard library, Qt and GoogleTest headers that
# most files include, compiled once per target instead of once per file.
# salvagent_precompile_headers() gives them to every C++ library and
# program defined in the tree so far (call it once, at the end of the
# top-level CMakeLists.txt): a new library or test program gets them
# without a line of its own. A target gets the Qt GUI, Qt Widgets and
# GoogleTest headers only when it links those libraries, directly or
# through the libraries it links. SALVAGENT_PCH=OFF builds without them
# (to check that every file includes what it uses). Targets of fewer than
# three C++ files (a program's main, a fuzz target) compile without: the
# header would cost them more than it saves.
option(SALVAGENT_PCH "Precompile the common standard library, Qt and GoogleTest headers" ON)

set(SALVAGENT_PCH_CORE <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <optional> <set>
    <string> <utility> <vector> <QByteArray> <QDir> <QFile> <QFileInfo> <QObject> <QString> <QStringList>)
set(SALVAGENT_PCH_GUI <QIcon> <QStandardItem> <QStandardItemModel>)
set(SALVAGENT_PCH_WIDGETS <QApplication> <QLabel> <QPushButton> <QTreeView> <QWidget>)
set(SALVAGENT_PCH_TEST <gtest/gtest.h> <QTemporaryDir>)

# Sets `out` to `target` and every target it links, directly or not.
function(salvagent_linked_targets target out)
  set(queue ${target})
  set(seen)
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(NOT TARGET "${t}" OR "${t}" IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${t}")
    get_target_property(imported "${t}" IMPORTED)
    get_target_property(type "${t}" TYPE)
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property ${properties})
      get_target_property(libraries "${t}" ${property})
      if(libraries)
        list(APPEND queue ${libraries})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Sets `out` to the targets defined in `dir` and the folders below it.
function(salvagent_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    salvagent_targets_below("${subdirectory}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(salvagent_precompile_headers)
  if(NOT SALVAGENT_PCH)
    return()
  endif()
  salvagent_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources source_count)
    if(source_count LESS 3)
      continue()
    endif()
    salvagent_linked_targets(${target} linked)
    if(NOT "Qt5::Core" IN_LIST linked)
      continue()
    endif()
    set(headers ${SALVAGENT_PCH_CORE})
    if("Qt5::Gui" IN_LIST linked)
      list(APPEND headers ${SALVAGENT_PCH_GUI})
    endif()
    if("Qt5::Widgets" IN_LIST linked)
      list(APPEND headers ${SALVAGENT_PCH_WIDGETS})
    endif()
    if("GTest::gtest" IN_LIST linked OR "GTest::GTest" IN_LIST linked)
      list(APPEND headers ${SALVAGENT_PCH_TEST})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
