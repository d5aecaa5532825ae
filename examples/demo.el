;;; demo.el --- A small, correct caller of the typesetting module  -*- lexical-binding: t -*-

;;; Commentary:

;; Attach a pipe, submit, and on each wake-up poll until nothing is left.
;; `scripts/demo' runs `ozun-md-demo' in a batch Emacs.

;;; Code:

(require 'json)
(require 'ozun-md-typeset-native)

(defvar ozun-md-demo--pipe nil
  "The pipe process through which the module wakes Emacs.")

(defvar ozun-md-demo--last-id 0)

(defvar ozun-md-demo--callbacks (make-hash-table)
  "The function that awaits each outstanding request, by ID.")

(defun ozun-md-demo--parse (json)
  "Read JSON as a plist.
A failure may quote a NUL from its source, which `json-parse-string' refuses."
  (let ((json-object-type 'plist)
        (json-false nil))
    (json-read-from-string json)))

(defun ozun-md-demo--drain (_pipe _bytes)
  "Deliver every finished result.  The bytes say nothing of how many there are."
  (while (pcase (ozun-md--native-poll)
           (`(,id ,json)
            (let ((callback (gethash id ozun-md-demo--callbacks)))
              (remhash id ozun-md-demo--callbacks)
              (funcall callback (ozun-md-demo--parse json)))
            t))))

(defun ozun-md-demo-typeset (kind source options callback)
  "Start typesetting SOURCE as KIND with the plist OPTIONS, and return at once.
CALLBACK is later called with the result, as a plist."
  (unless (process-live-p ozun-md-demo--pipe)
    (setq ozun-md-demo--pipe
          (make-pipe-process :name "ozun-md-demo" :noquery t :filter #'ozun-md-demo--drain))
    (ozun-md--native-channel ozun-md-demo--pipe))
  (let ((id (setq ozun-md-demo--last-id (1+ ozun-md-demo--last-id))))
    (ozun-md--native-submit id kind source (json-serialize options) 5000)
    (puthash id callback ozun-md-demo--callbacks)))

(defun ozun-md-demo--save (file result)
  "Write the picture in RESULT to FILE and print its name."
  (unless (plist-get result :ok)
    (error "Could not typeset %s: %s" file (plist-get (plist-get result :error) :message)))
  (let ((coding-system-for-write 'utf-8-unix))
    (write-region (plist-get result :svg) nil file nil 'quietly))
  (princ (concat file "\n")))

(defun ozun-md-demo (directory)
  "Typeset a diagram and a formula into SVG files in DIRECTORY."
  (make-directory directory t)
  (ozun-md-demo-typeset
   "mermaid" "flowchart LR\n  Submit --> Typeset --> ok{OK?}\n  ok -->|yes| Show\n  ok -->|no| Explain"
   '(:transparentBackground :false)
   (apply-partially #'ozun-md-demo--save (expand-file-name "diagram.svg" directory)))
  (ozun-md-demo-typeset
   "math" "\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}"
   '(:pixels 24)
   (apply-partially #'ozun-md-demo--save (expand-file-name "formula.svg" directory)))
  ;; An interactive Emacs would simply go on with its work here.
  (while (> (hash-table-count ozun-md-demo--callbacks) 0)
    (accept-process-output ozun-md-demo--pipe)))

;;; demo.el ends here
