# Compiles resources/translations/<lang>.po into <build>/bin/locale/<lang>/LC_MESSAGES/mervalo.mo
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
# The template and the catalogs' upkeep run scripts/translations, which needs these too.
find_program(XGETTEXT_EXECUTABLE xgettext REQUIRED)
find_program(MSGMERGE_EXECUTABLE msgmerge REQUIRED)
function(mervalo_compile_catalogs target_name out_root)
  set(outputs)
  foreach(po IN LISTS ARGN)
    get_filename_component(lang ${po} NAME_WE)
    set(mo ${out_root}/${lang}/LC_MESSAGES/mervalo.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_root}/${lang}/LC_MESSAGES
      COMMAND ${MSGFMT_EXECUTABLE} --check -o ${mo} ${po}
      DEPENDS ${po} VERBATIM)
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(${target_name} ALL DEPENDS ${outputs})
endfunction()
