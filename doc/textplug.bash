# bash completion for textplug: the command (or a comma-separated list of commands), the
# options and their values, then files.

_textplug() {
  local cur prev words cword split
  _init_completion -s || return

  # The commands as the program itself lists them, so that they are never out of date.
  local commands
  commands=$("${words[0]}" --list 2> /dev/null | awk '{ print $3 }')
  local encodings="auto sjis shift_jis shift-jis cp932 ms932 windows-31j euc-jp eucjp
    iso-2022-jp jis utf-8 utf8 utf-16 utf-16le utf-16be"

  case $prev in
    -o | --output | -m | --module)
      _filedir
      return
      ;;
    -e | --encoding)
      mapfile -t COMPREPLY < <(compgen -W "$encodings" -- "$cur")
      return
      ;;
    -E | --output-encoding)
      mapfile -t COMPREPLY < <(compgen -W "${encodings#auto }" -- "$cur")
      return
      ;;
    --output-newline)
      mapfile -t COMPREPLY < <(compgen -W "keep lf crlf" -- "$cur")
      return
      ;;
    --newline)
      mapfile -t COMPREPLY < <(compgen -W "auto crlf lf" -- "$cur")
      return
      ;;
    --in-place)
      # --in-place=SUFFIX only: a word after --in-place is a FILE.
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--output= --in-place --encoding= --output-encoding=
      --newline= --output-newline= --module= --verbose --list --help --version -o -i -e -E -m -v
      -l -h -V --" -- "$cur")
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace
    return
  fi

  # The first word that is neither an option nor an option's value is the COMMAND.
  local i word have_command=false after_dashes=false
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if $after_dashes; then
      have_command=true
      break
    fi
    case $word in
      --) after_dashes=true ;;
      -o | --output | -m | --module | -e | --encoding | -E | --output-encoding | --newline | \
        --output-newline) ((i++)) ;;
      -l | --list | -h | --help | -V | --version) return ;;
      -*) ;;
      *)
        have_command=true
        break
        ;;
    esac
  done

  if ! $have_command && ! $after_dashes; then
    # A list of commands: complete the part after the last comma.
    local done_part="" part=$cur
    if [[ $cur == *,* ]]; then
      done_part=${cur%,*},
      part=${cur##*,}
    fi
    mapfile -t COMPREPLY < <(compgen -P "$done_part" -W "$commands" -- "$part")
    return
  fi
  _filedir
}
complete -F _textplug textplug
