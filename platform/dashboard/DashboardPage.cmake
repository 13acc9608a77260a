# tavrel_dashboard_page(ROOT OUTPUT): the rule that builds the dashboard's
# page files (platform/dashboard/page/) into OUTPUT as C++ string literals,
# for every build tree that links the dashboard.
function(tavrel_dashboard_page root output)
  set(files index.html dashboard.js dashboard.css)
  list(TRANSFORM files PREPEND ${root}/platform/dashboard/page/)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${root}/platform/dashboard/page -DOUTPUT=${output}
            -P ${root}/platform/dashboard/EmbedPage.cmake
    DEPENDS ${files} ${root}/platform/dashboard/EmbedPage.cmake)
endfunction()
