"""The command line of a test's helper script: one subcommand per job, each
given by a row of a table. Standard library only."""

import argparse
import sys


def arg(*flags, **options):
    """One argument of a subcommand, as argparse's add_argument takes it."""
    return flags, options


def run(description, commands):
    """Parses the command line against commands, rows of (name, help,
    function, [arg(...), ...]), calls the chosen function with the parsed
    arguments and exits with the status it returns (None is 0)."""
    parser = argparse.ArgumentParser(description=description)
    sub = parser.add_subparsers(dest="command", required=True)
    for name, help_text, function, arguments in commands:
        p = sub.add_parser(name, help=help_text)
        for flags, options in arguments:
            p.add_argument(*flags, **options)
        p.set_defaults(run=function)
    args = parser.parse_args()
    sys.exit(args.run(args) or 0)
