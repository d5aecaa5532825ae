;;; diagram-test.el --- Mermaid diagrams, from Emacs to librsvg  -*- lexical-binding: t -*-

(require 'support)

(deftest every-type-of-diagram-is-themed-and-drawn
  (pcase-dolist (`(,type . ,source) (test-diagrams))
    (ert-info (type)
      (let-alist (test-result "mermaid" source '(:theme (:--pele-fg "#123456")))
        (should (equal (list .ok .type .textMeasurement) (list t type "native")))
        (should (string-search "fill=\"#123456\"" .svg))
        (should-not (string-match-p "var(\\|[\";]--[[:alpha:]_]\\|=\"\"" .svg))
        (test-draw .svg)))))

(deftest the-root-is-scaled-and-shrunk-but-the-result-is-not
  (let-alist (test-result "mermaid" test-diagram)
    (should (equal (test-root-size .svg) (list (* 2 .width) (* 2 .height))))
    (let ((shrunk (test-result "mermaid" test-diagram '(:widest 100 :scale 3))))
      (should (equal (alist-get 'width shrunk) .width))
      (should (equal (test-root-size (alist-get 'svg shrunk))
                     (list 300 (round (* 300 .height) .width)))))))

(defun box-width (label &optional options)
  (let ((svg (test-svg "mermaid" (format "flowchart LR\n A[\"%s\"]" label) options)))
    (string-to-number (dom-attr (car (dom-by-tag (test-dom svg) 'rect)) 'width))))

(deftest boxes-fit-the-font-that-their-labels-are-drawn-in
  (should (= (box-width "<code>iiiiiiiiii</code>") (box-width "<code>WWWWWWWWWW</code>")))
  (should (< (box-width "iiiiiiiiii") (box-width "<code>iiiiiiiiii</code>")))
  (should (= (box-width "iiiiiiiiii" '(:fontFamily "'DejaVu Sans Mono', serif"))
             (box-width "WWWWWWWWWW" '(:fontFamily "DejaVu Sans Mono")))))

(deftest a-label-may-look-like-css
  (let ((root (test-dom (test-svg "mermaid" "pie\n \"var(a\": 3\n \"var(--_bg) & co\": 2"))))
    (should (equal (mapcar (lambda (slice) (dom-attr slice 'data-id)) (dom-by-tag root 'path))
                   '("var(a" "var(--_bg) & co")))))

(deftest half-a-surrogate-pair-does-not-make-pango-complain
  (should (equal (test-in-new-emacs
                  '(alist-get 'ok (test-result "mermaid" "---\ntitle: \"\\ud800\"\n---\npie")))
                 '(0 "t" ""))))

(deftest a-diagram-cannot-point-outside-itself
  (should-not (string-search "href" (test-svg "mermaid" "flowchart LR
  A@{ img: \"https://example.org/a.png\" } --> B
  click B \"https://example.org/\"" '(:images t :links t)))))

(deftest a-syntax-error-says-where
  (let-alist (alist-get 'error (test-result "mermaid" "flowchart LR\n  A --> --> B"))
    (should (equal (list .code .type .line) '("syntax" "flowchart" 2)))
    (should (> .column 0))
    (should (string-search "A --> --> B" .snippet))))

(deftest bad-requests-fail-and-leave-the-next-unaffected
  (let ((before (test-json "mermaid" test-diagram)))
    (pcase-dolist (`(,source ,options ,code ,message)
                   `(("no such diagram" nil "unsupported-diagram")
                     (,(concat test-diagram (make-string 50000 ?\s)) (:limit 100000) "limit")
                     (,test-diagram "{" "render")
                     (,test-diagram "null" "render")
                     (,test-diagram (:fontSize 5000) "limit" "Diagram is nested too deeply.")
                     (,test-diagram (:scale 1e308) "render" "Invalid image size")
                     (,test-diagram (:padding "wide") "render" "Invalid image size")
                     (,test-diagram (:theme (:--pele-fg "var(")) "render"
                                    "Unclosed CSS variable in generated SVG")))
      (let ((failure (test-failure "mermaid" source options)))
        (should (equal failure (list code (or message (cadr failure))))))
      (should (equal (test-json "mermaid" test-diagram) before)))))

(deftest without-pango-widths-are-estimated
  (skip-unless (not (string-match-p "CAIRO\\|GTK\\|RSVG" system-configuration-features)))
  (let ((libraries (make-temp-file "libraries" t))
        (estimated (test-json "mermaid" test-diagram '(:measureText :false))))
    (should (string-suffix-p "\"textMeasurement\":\"estimate\"}" estimated))
    (make-empty-file (expand-file-name "libpangocairo-1.0.so.0" libraries))
    (unwind-protect
        (should (equal (test-in-new-emacs '(list (test-json "mermaid" test-diagram)
                                                 (plist-get (ozun-md--native-info) :text-backend))
                                          (concat "LD_LIBRARY_PATH=" libraries))
                       (list 0 (prin1-to-string (list estimated "pango-dlopen")) "")))
      (delete-directory libraries t))))

;; Only the fallback configuration says what the generic families are.
(deftest without-a-font-configuration-the-dejavu-fonts-are-used
  (let ((source "flowchart LR\n A[\"Will it fit?\"] --> B[\"<code>fill_list(i, j);</code>\"]"))
    (should (equal (cadr (test-in-new-emacs `(alist-get 'width (test-result "mermaid" ,source))
                                            "FONTCONFIG_FILE=/no/such/file"))
                   (prin1-to-string
                    (alist-get 'width (test-result "mermaid" source
                                                   '(:fontFamily "DejaVu Sans"
                                                     :fontFamilyMono "DejaVu Sans Mono"))))))))
