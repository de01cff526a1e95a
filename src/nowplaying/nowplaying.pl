#!/usr/bin/perl
# Loads the now-playing library given as the first argument and calls, without arguments, the
# exported function named by the second. The library writes its answer to standard output
# itself; this script adds nothing to it.
use strict;
use warnings;
use DynaLoader ();

my ($library, $function) = @ARGV;
exit 2 unless defined $library && defined $function;

my $handle = DynaLoader::dl_load_file($library, 0) or exit 1;
my $symbol = DynaLoader::dl_find_symbol($handle, $function) or exit 1;
# The function takes no arguments and leaves Perl's stack alone, so it can be called as an
# extension sub.
my $call = DynaLoader::dl_install_xsub('main::cv_call', $symbol);
$call->();
exit 0;
