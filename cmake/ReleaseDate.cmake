# KRO_RELEASE_DATE (YYYY-MM-DD) in the forms the packaging writes it, noon UTC of that day:
#   KRO_RELEASE_EPOCH           seconds since 1970, SOURCE_DATE_EPOCH for help2man
#   KRO_RELEASE_MONTH           "December 2026", the date of a manual page
#   KRO_RELEASE_CHANGELOG_DATE  "Tue, 15 Dec 2026 12:00:00 +0000", as a Debian changelog has it
if(NOT KRO_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "KRO_RELEASE_DATE is \"${KRO_RELEASE_DATE}\", not YYYY-MM-DD")
endif()
# Days since 1970-01-01 in the proleptic Gregorian calendar, counting years from March so
# that a leap day falls last.
math(EXPR kro_year "${CMAKE_MATCH_1}")
math(EXPR kro_month "${CMAKE_MATCH_2}")  # math(), so a leading zero does not count as octal
math(EXPR kro_day "${CMAKE_MATCH_3}")
if(kro_month LESS 1 OR kro_month GREATER 12 OR kro_day LESS 1 OR kro_day GREATER 31)
  message(FATAL_ERROR "KRO_RELEASE_DATE is \"${KRO_RELEASE_DATE}\", which is no day")
endif()
if(kro_month LESS_EQUAL 2)
  math(EXPR kro_year "${kro_year} - 1")
  math(EXPR kro_month_from_march "${kro_month} + 9")
else()
  math(EXPR kro_month_from_march "${kro_month} - 3")
endif()
math(EXPR kro_day_of_year "(153 * ${kro_month_from_march} + 2) / 5 + ${kro_day} - 1")
math(EXPR kro_days "${kro_year} * 365 + ${kro_year} / 4 - ${kro_year} / 100 + ${kro_year} / 400 + ${kro_day_of_year} - 719468")
math(EXPR KRO_RELEASE_EPOCH "${kro_days} * 86400 + 12 * 3600")

# string(TIMESTAMP) writes the time SOURCE_DATE_EPOCH gives, where it is set.
set(kro_outer_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${KRO_RELEASE_EPOCH})
string(TIMESTAMP KRO_RELEASE_MONTH "%B %Y" UTC)
string(TIMESTAMP KRO_RELEASE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${kro_outer_epoch}")
