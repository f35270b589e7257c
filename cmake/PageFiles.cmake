# The page's files, one rule for the programs and the web edition: every file under the page folder, at any
# depth, relative to it, sorted. CMakeLists.txt packs them into the programs; cmake/web-edition.cmake hands
# them to the web edition's build, so a file added to the page (in a sub-folder too) reaches both.
include_guard(GLOBAL)

# kelvara_page_files(VAR PAGE_DIR): sets VAR to the files. In a configured build a file added or removed re-runs
# the glob at the next build; a script (cmake -P) reads the folder as it is each time anyway.
function(kelvara_page_files out_var page_dir)
  set(depends)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(depends CONFIGURE_DEPENDS)
  endif()
  file(GLOB_RECURSE files ${depends} LIST_DIRECTORIES false RELATIVE ${page_dir} ${page_dir}/*)
  list(SORT files)
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()
